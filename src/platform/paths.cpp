#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ini_file.h"
#include "util/text.h"

namespace {

bool HasDrive(const std::string& name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder the [Drives] section of Tranzo.ini gives for a drive letter, "" when none. Asked on
// every use, so that the answer follows edits made while the program runs; the file is read
// again only when it changed.
std::string DriveFolder(char letter) {
  try {
    return TMyIniFIle(ProgramFolder() + "/Tranzo.ini")
        .ReadString("Drives", std::string(1, letter), "");
  } catch (const Exception&) {
    return {};  // an unreadable file maps no drive
  }
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The system's folders for programs count as not writable even for root: a scheduled run as
// root must not scatter logs into /usr/bin.
bool IsSystemProgramFolder(const std::string& folder) {
  for (const char* system :
       {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"})
    if (folder == system) return true;
  return false;
}

bool ExecutableFolderWritable(const std::string& folder) {
  static const bool writable = !IsSystemProgramFolder(folder) && access(folder.c_str(), W_OK) == 0;
  return writable;
}

// The data folder is the user's alone, as the logs in it may name servers and files.
void CreateFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

std::string ExecutableFolder() {
  // Asked for every relative name; the executable does not move while it runs.
  static const std::string folder = [] {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string(".");
    const std::string exe(buf, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
  }();
  return folder;
}

std::string ChooseProgramFolder(const TProgramFolderInputs& in) {
  if (!in.TranzoHome.empty()) return WithoutTrailingSlash(in.TranzoHome);
  if (in.ExeFolderWritable) return in.ExeFolder;
  // The XDG base directory rule: a relative $XDG_DATA_HOME is to be ignored.
  const std::string data = !in.XdgDataHome.empty() && in.XdgDataHome.front() == '/'
                               ? WithoutTrailingSlash(in.XdgDataHome)
                               : WithoutTrailingSlash(in.UserHome) + "/.local/share";
  return data + "/tranzo";
}

std::string ProgramFolder() {
  TProgramFolderInputs in;
  in.TranzoHome = Environment("TRANZO_HOME");
  in.ExeFolder = ExecutableFolder();
  in.ExeFolderWritable = in.TranzoHome.empty() && ExecutableFolderWritable(in.ExeFolder);
  if (!in.TranzoHome.empty() || in.ExeFolderWritable) return ChooseProgramFolder(in);
  in.XdgDataHome = Environment("XDG_DATA_HOME");
  in.UserHome = Environment("HOME");
  // A system service without User= has no $HOME.
  if (in.UserHome.empty())
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) in.UserHome = user->pw_dir;
  const std::string folder = ChooseProgramFolder(in);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) CreateFolders(folder);
  return folder;
}

std::string ProgramLibraryFolder() {
  const std::string bin = ExecutableFolder();
  const std::string own = "/lib/tranzo";
  if (bin.size() > own.size() && bin.compare(bin.size() - own.size(), own.size(), own) == 0)
    return bin;
  const std::size_t slash = bin.rfind('/');
  return (slash == std::string::npos ? std::string(".") : bin.substr(0, slash)) + "/lib/tranzo";
}

bool IsAbsolutePath(const std::string& name) {
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) || HasDrive(name);
}

std::string NativePath(const std::string& name) {
  std::string rest = name;
  std::string root;
  if (HasDrive(name)) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const std::string folder = DriveFolder(letter);
    if (folder.empty())
      throw EPathError(std::string("Jednotka ") + letter +
                       ": nemá v sekci [Drives] souboru Tranzo.ini přiřazenou složku (" + name +
                       ")");
    root = WithoutTrailingSlash(folder);
    rest = name.substr(2);
  } else if (!IsAbsolutePath(name)) {
    // Relative names belong under the program folder, never the current one.
    root = ProgramFolder();
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (root.empty()) return rest;
  if (rest.empty()) return root;
  if (rest.front() == '/') return root == "/" ? rest : root + rest;
  return root == "/" ? root + rest : root + "/" + rest;
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string UniqueTempFileName(const std::string& prefix) {
  std::string pattern = TempFolder() + prefix + "XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw Exception("Cannot create temporary file " + pattern + ": " + std::strerror(errno));
  close(fd);
  return pattern;
}
