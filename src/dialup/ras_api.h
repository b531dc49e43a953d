#pragma once

// The C interface of the remote-access library that the dial-up component loads at run time
// (librasapi32.so, else librnaph.so). The records keep the Windows 95 / NT 4 layout: the
// library recognises a record by the size written into its first field, so these sizes are
// part of the interface and are checked below. Strings are single-byte (Windows-1250).

#include <cstdint>

extern "C" {

typedef uint32_t RasDword;
typedef int32_t RasBool;
typedef uint32_t RasHandle;  // a connection handle; 0 is none

enum : RasDword {
  kRasMaxEntryName = 256,
  kRasMaxPhoneNumber = 128,
  kRasMaxCallbackNumber = 128,
  kRasMaxUserName = 256,
  kRasMaxPassword = 256,
  kRasMaxDomain = 15,
  kRasMaxDeviceType = 16,
  kRasMaxDeviceName = 128,
};

// Connection states reported by the library.
enum : RasDword {
  kRasStateAuthenticated = 14,
  kRasStateConnected = 8192,
  kRasStateDisconnected = 8193,
};

// Error codes the libraries built here return themselves.
enum : RasDword {
  kRasErrorInvalidHandle = 6,
  kRasErrorBufferTooSmall = 603,
  kRasErrorCannotFindEntry = 623,
  kRasErrorInvalidSize = 632,
  kRasErrorNoResponse = 678,
  // The service behind the library is not there (not installed, not running): the machine has
  // no dial-up, as when the library itself is missing.
  kRasErrorServiceUnavailable = 711,
};

struct RasDialParamsA {
  RasDword dwSize;
  char szEntryName[kRasMaxEntryName + 1];
  char szPhoneNumber[kRasMaxPhoneNumber + 1];
  char szCallbackNumber[kRasMaxCallbackNumber + 1];
  char szUserName[kRasMaxUserName + 1];
  char szPassword[kRasMaxPassword + 1];
  char szDomain[kRasMaxDomain + 1];
};

struct RasEntryNameA {
  RasDword dwSize;
  char szEntryName[kRasMaxEntryName + 1];
};

struct RasConnA {
  RasDword dwSize;
  RasHandle hrasconn;
  char szEntryName[kRasMaxEntryName + 1];
  char szDeviceType[kRasMaxDeviceType + 1];
  char szDeviceName[kRasMaxDeviceName + 1];
};

struct RasConnStatusA {
  RasDword dwSize;
  RasDword rasconnstate;
  RasDword dwError;
  char szDeviceType[kRasMaxDeviceType + 1];
  char szDeviceName[kRasMaxDeviceName + 1];
};

// The three-argument notification of an asynchronous dial (notifier type 0), called on a
// thread of the library: message, state, error.
typedef void (*RasDialFunc)(unsigned message, RasDword state, RasDword error);

typedef RasDword (*RasEnumEntriesAFn)(const char* reserved, const char* phoneBook,
                                      RasEntryNameA* entries, RasDword* bytes, RasDword* count);
typedef RasDword (*RasGetEntryDialParamsAFn)(const char* phoneBook, RasDialParamsA* params,
                                             RasBool* passwordReturned);
typedef RasDword (*RasSetEntryDialParamsAFn)(const char* phoneBook, RasDialParamsA* params,
                                             RasBool removePassword);
typedef RasDword (*RasDialAFn)(void* extensions, const char* phoneBook, RasDialParamsA* params,
                               RasDword notifierType, void* notifier, RasHandle* handle);
typedef RasDword (*RasHangUpAFn)(RasHandle handle);
typedef RasDword (*RasGetErrorStringAFn)(unsigned error, char* text, RasDword size);
typedef RasDword (*RasEnumConnectionsAFn)(RasConnA* connections, RasDword* bytes, RasDword* count);
typedef RasDword (*RasGetConnectStatusAFn)(RasHandle handle, RasConnStatusA* status);

}  // extern "C"

static_assert(sizeof(RasDialParamsA) == 1052);
static_assert(sizeof(RasEntryNameA) == 264);
static_assert(sizeof(RasConnA) == 412);
static_assert(sizeof(RasConnStatusA) == 160);
