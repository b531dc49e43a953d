#include "dialup/ras_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/paths.h"

namespace {

// The loader's cache of the system's libraries is a few tens of KiB; a larger one is not read.
constexpr off_t kMaxLoaderCacheBytes = 16 << 20;
const char* const kLoaderCache = "/etc/ld.so.cache";

// Whether the loader's cache may name fileName: it holds each name and its path as text ending
// in a zero byte. A name that merely ends so (libxlibrasapi32.so) only costs the full search.
// Mapped, not read: the loader mapped it at start, so its pages are in memory.
bool LoaderCacheNames(const std::string& fileName) {
  const int fd = ::open(kLoaderCache, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= kMaxLoaderCacheBytes)
    map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const std::string needle = fileName + '\0';
  const bool named =
      ::memmem(map, static_cast<size_t>(st.st_size), needle.data(), needle.size()) != nullptr;
  ::munmap(map, static_cast<size_t>(st.st_size));
  return named;
}

// Whether one of the folders the loader searches for this program (LD_LIBRARY_PATH, the run
// path, the system's library folders) holds fileName.
bool LoaderFolderHolds(const std::string& fileName) {
  void* self = dlopen(nullptr, RTLD_LAZY);
  if (self == nullptr) return false;
  Dl_serinfo size;
  bool found = false;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::unique_ptr<char[]> buffer(new char[size.dls_size]);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.get());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; !found && i < info->dls_cnt; ++i) {
        const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + fileName;
        struct stat st;
        found = ::stat(path.c_str(), &st) == 0;
      }
    }
  }
  dlclose(self);
  return found;
}

// A search of the system's folders by a bare name tries every folder with each of its
// hardware-capability subfolders: about ninety failed calls on a machine without the library,
// which is most machines, at every start. The loader's own folders and its cache tell first
// whether there is anything to find; when there is, the loader's search itself picks the copy.
bool SystemMayHold(const std::string& fileName) {
  return LoaderFolderHolds(fileName) || LoaderCacheNames(fileName);
}

// The program folder first, so that a copy put there wins; then the library the installed
// program brings (lib/tranzo); then the system's.
void* LoadLibrary(const std::string& fileName) {
  for (const std::string& folder : {ProgramFolder(), ProgramLibraryFolder()}) {
    const std::filesystem::path local = std::filesystem::path(folder) / fileName;
    std::error_code error;
    if (std::filesystem::is_regular_file(local, error)) {
      if (void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
  }
  if (!SystemMayHold(fileName)) return nullptr;
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

TRasLibrary& TRasLibrary::Process() {
  static TRasLibrary library;
  return library;
}

bool TRasLibrary::Present() {
  if (library_ != nullptr) return true;
  if (probe_ == nullptr) probe_ = LoadLibrary("librasapi32.so");
  return probe_ != nullptr;
}

void* TRasLibrary::OpenRas() {
  void* ras = probe_ != nullptr ? probe_ : LoadLibrary("librasapi32.so");
  probe_ = nullptr;
  return ras;
}

void* TRasLibrary::GetRasProc(const std::string& name) {
  const auto missing = [&name] { return ERasLibraryError("Funkce " + name + " nenalezena!"); };
  if (library_ != nullptr) {
    void* proc = dlsym(library_, name.c_str());
    if (proc == nullptr) throw missing();
    return proc;
  }
  void* ras = OpenRas();
  if (ras == nullptr) throw ERasLibraryError(kRasLibraryMissing);
  if (void* proc = dlsym(ras, name.c_str())) {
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
