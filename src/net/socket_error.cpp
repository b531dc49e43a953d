#include "net/socket_error.h"

#include <cerrno>

#include "net/tcpip_errors.h"

namespace {
thread_local int lastSocketError = 0;
}

int WsaErrorFromErrno(int err) {
  switch (err) {
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAENOTSOCK;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EACCES:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case EMFILE:
      return WSAEMFILE;
    case ENFILE:
      return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    case EWOULDBLOCK:
#endif
    case EAGAIN:
      return WSAEWOULDBLOCK;
    case EINPROGRESS:
      return WSAEWOULDBLOCK;
    case EALREADY:
      return WSAEALREADY;
    case EDESTADDRREQ:
      return WSAEDESTADDRREQ;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EPROTOTYPE:
      return WSAEPROTOTYPE;
    case ENOPROTOOPT:
      return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
      return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
      return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
      return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
      return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ENETRESET:
      return WSAENETRESET;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
      return WSAECONNRESET;
    // Writing to a connection the peer has closed: Windows reports it as a reset.
    case EPIPE:
      return WSAECONNRESET;
    case ENOBUFS:
      return WSAENOBUFS;
    case ENOMEM:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTDOWN:
      return WSAEHOSTDOWN;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    default:
      return err;
  }
}

int LastSocketError() {
  return lastSocketError;
}

void SetLastSocketError(int code) {
  lastSocketError = code;
}

int RecordSocketError(int err) {
  lastSocketError = WsaErrorFromErrno(err);
  return lastSocketError;
}

std::string SocketErrorText(int code) {
  switch (code) {
    case WSAEFAULT:
      return "Chybná IP adresa.";
    case WSAEADDRNOTAVAIL:
      return "Adresa není dostupná.";
    case WSAENETDOWN:
      return "Chyba sítě.";
    case WSAENETUNREACH:
      return "Chyba sítě, požadovaná síť není dostupná.";
    case WSAENETRESET:
      return "Chyba sítě, spojení bylo ukončeno.";
    case WSAECONNABORTED:
      return "Spojení bylo přerušeno chybou aplikace.";
    case WSAECONNRESET:
      return "Spojení bylo přerušeno serverem.";
    case WSAENOTCONN:
      return "Socket není připojený.";
    case WSAETIMEDOUT:
      return "Timeout socketu.";
    case WSAECONNREFUSED:
      return "Spojení odmítnuto serverem.";
    case WSAEHOSTDOWN:
      return "Server byl resetován.";
    case WSAEHOSTUNREACH:
      return "Server není dostupný";
    default:
      return "Chyba spojení. Code=" + std::to_string(code);
  }
}

std::string SocketErrorMessage(int code, const std::string& operation) {
  if (operation.empty()) return SocketErrorText(code);
  return "Chyba při operaci " + operation + "\r\n" + SocketErrorText(code);
}

void ThrowSocketError(int code, const std::string& operation) {
  std::string message = SocketErrorMessage(code, operation);
  if (code == WSAECONNABORTED || code == WSAECONNRESET) throw EConnectionError(message);
  throw ESocketError(message, code);
}
