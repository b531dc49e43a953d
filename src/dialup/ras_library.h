#pragma once

#include <string>

#include "util/exception.h"

// The remote-access library could not be loaded, or lacks a function.
class ERasLibraryError : public Exception {
 public:
  using Exception::Exception;
};

// The remote-access library, loaded by name on first use: librasapi32.so, or librnaph.so when
// the first lacks a function, each looked for in the program folder and then where the system
// keeps its libraries. Once loaded it stays loaded, and every function is looked up by name at
// each call, so a library that lacks one function still serves the others.
class TRasLibrary {
 public:
  // The one the program uses.
  static TRasLibrary& Process();

  // The address of the named function; raises ERasLibraryError with the program's text when the
  // library cannot be loaded or does not have it.
  void* GetRasProc(const std::string& name);

  bool RasLoaded() const { return library_ != nullptr; }
  bool RnaphLoaded() const { return rnaphLoaded_; }

  template <typename Fn>
  Fn Get(const std::string& name) {
    return reinterpret_cast<Fn>(GetRasProc(name));
  }

 private:
  void* library_ = nullptr;
  bool rnaphLoaded_ = false;
};
