/*
 * Finds functions of the remote-access library by name, and settles on one of two libraries at the
 * first successful lookup. Until then each call tries librasapi32.so and then librnaph.so; from
 * then on library_ answers alone and there is no second choice.
 */
#include "dialup/ras_library.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/paths.h"

namespace {

// The program folder first, so that a copy put there wins; then the library the installed
// program brings (lib/tranzo); then the system's.
void* LoadLibrary(const std::string& fileName) {
  for (const std::string& folder : {ProgramFolder(), ProgramLibraryFolder()}) {
    const std::filesystem::path local = std::filesystem::path(folder) / fileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(local, error)) {
      // RTLD_NOW resolves the symbols at once, so a copy with unresolved ones fails here and the
      // next place is tried.
      if (void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
  }
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

TRasLibrary& TRasLibrary::Process() {
  static TRasLibrary library;
  return library;
}

void* TRasLibrary::GetRasProc(const std::string& name) {
  const auto missing = [&name] { return ERasLibraryError("Funkce " + name + " nenalezena!"); };
  if (library_ != nullptr) {
    void* proc = dlsym(library_, name.c_str());
    if (proc == nullptr) throw missing();
    return proc;
  }
  void* ras = LoadLibrary("librasapi32.so");
  if (ras == nullptr) throw ERasLibraryError("Chyba při otevírání knihovny rasapi.dll");
  if (void* proc = dlsym(ras, name.c_str())) {
    // Kept only now that the function was found, since this choice binds all later lookups.
    library_ = ras;
    return proc;
  }
  dlclose(ras);
  void* rnaph = LoadLibrary("librnaph.so");
  if (rnaph == nullptr) throw ERasLibraryError("Chyba při otevírání knihovny rnaph.dll");
  void* proc = dlsym(rnaph, name.c_str());
  if (proc == nullptr) throw missing();
  library_ = rnaph;
  rnaphLoaded_ = true;
  return proc;
}
