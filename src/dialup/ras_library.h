#pragma once

#include <string>

#include "util/exception.h"

// The text for a machine without librasapi32.so.
inline constexpr const char* kRasLibraryMissing = "Chyba při otevírání knihovny rasapi.dll";

// The remote-access library could not be loaded, or lacks a function.
class ERasLibraryError : public Exception {
 public:
  using Exception::Exception;
};

// The remote-access library, loaded by name on first use: librasapi32.so, or librnaph.so when
// the first lacks a function, each looked for in the program folder, then in lib/tranzo, then
// where the system keeps its libraries. Once loaded it stays loaded, and every function is looked
// up by name at each call, so a library that lacks one function still serves the others.
class TRasLibrary {
 public:
  // The one the program uses.
  static TRasLibrary& Process();

  // The address of the named function; raises ERasLibraryError with the program's text when the
  // library cannot be loaded or does not have it.
  void* GetRasProc(const std::string& name);

  // Whether librasapi32.so is loaded or can be: false, with nothing raised, on a machine without
  // it. A library found here is kept for the first GetRasProc.
  bool Present();

  bool RasLoaded() const { return library_ != nullptr; }
  bool RnaphLoaded() const { return rnaphLoaded_; }

  template <typename Fn>
  Fn Get(const std::string& name) {
    return reinterpret_cast<Fn>(GetRasProc(name));
  }

 private:
  // librasapi32.so: the one Present found, else loaded now; nullptr when there is none.
  void* OpenRas();

  void* library_ = nullptr;
  void* probe_ = nullptr;
  bool rnaphLoaded_ = false;
};
