#pragma once

#include <string>

// Socket failures carry the Windows Sockets error numbers: the messages, the logs and the
// callers (10053/10054 mean "connection lost" to the batch transfers) are written in them.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEPFNOSUPPORT = 10046,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
};

// The Windows Sockets number for an errno value; values without a counterpart come back as
// they are.
int WsaErrorFromErrno(int err);

// The last socket error recorded for the calling thread: 0 unless an earlier socket call of
// the thread failed. Only failures that are reported upwards are recorded; outcomes that a
// wait handles itself (nothing to accept yet, a connect in progress) are not.
int LastSocketError();
void SetLastSocketError(int code);
// Maps errno, records it as the thread's last socket error and returns the number.
int RecordSocketError(int err);

// "Spojení bylo přerušeno serverem." and the like; "Chyba spojení. Code=<n>" for the rest.
std::string SocketErrorText(int code);
// The text, prefixed with "Chyba při operaci <operation>" and a line break when an operation
// is named.
std::string SocketErrorMessage(int code, const std::string& operation);
// EConnectionError for 10053 and 10054 (the connection is gone), ESocketError otherwise.
[[noreturn]] void ThrowSocketError(int code, const std::string& operation);
