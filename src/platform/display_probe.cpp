#include "platform/display_probe.h"

#include <dlfcn.h>

namespace {

// The X connection library Qt's own X platform uses, loaded only for this question: the core
// does not link against any window system.
struct TXcb {
  void* library = nullptr;
  void* (*connect)(const char*, int*) = nullptr;
  int (*hasError)(void*) = nullptr;
  void (*disconnect)(void*) = nullptr;

  TXcb() {
    library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    connect = reinterpret_cast<decltype(connect)>(dlsym(library, "xcb_connect"));
    hasError = reinterpret_cast<decltype(hasError)>(dlsym(library, "xcb_connection_has_error"));
    disconnect = reinterpret_cast<decltype(disconnect)>(dlsym(library, "xcb_disconnect"));
  }
  ~TXcb() {
    if (library) dlclose(library);
  }
  TXcb(const TXcb&) = delete;
  TXcb& operator=(const TXcb&) = delete;
  bool Usable() const { return connect && hasError && disconnect; }
};

}  // namespace

bool XDisplayOpens(const std::string& display) {
  TXcb xcb;
  if (!xcb.Usable()) return true;
  int screen = 0;
  void* connection = xcb.connect(display.c_str(), &screen);
  // A failed connection is still an object to be freed.
  const bool opened = connection && xcb.hasError(connection) == 0;
  if (connection) xcb.disconnect(connection);
  return opened;
}
