/*
 * Mounts a small tmpfs over a temporary folder, fills it on request, and runs commands under
 * another uid through setpriv. A failed mount doesn't throw: it leaves the reason in unavailable_,
 * which a test has to look at first, since the folder would otherwise still lie on the ordinary
 * file system.
 */
#include "support/small_disk.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testing_support {

SmallDisk::SmallDisk(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tranzo-test", dir_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    unavailable_ = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) +
                   "); the test needs to run as root";
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH works even while a file on the disk is still open. This runs before dir_ is
  // destroyed, so TempDir gets back a folder with nothing mounted on it.
  if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

void SmallDisk::Fill(std::size_t leave) const {
  std::ofstream filler(dir_.Path() / ".filler", std::ios::binary | std::ios::app);
  const std::string block(4096, 'F');
  for (;;) {
    struct statvfs fs {};
    if (::statvfs(dir_.Path().c_str(), &fs) != 0)
      throw std::runtime_error("statvfs of the small disk");
    const std::size_t free = static_cast<std::size_t>(fs.f_bavail) * fs.f_frsize;
    if (free <= leave) return;
    // With 8192 bytes free and leave 1000 the writes are 4096 and then 3096 bytes. tmpfs takes
    // whole pages, so less than leave may remain.
    filler.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), free - leave)));
    // Without the flush the bytes could wait in the stream's buffer and the next statvfs would not
    // count them.
    filler.flush();
    if (!filler) return;  // full
  }
}

bool SmallDisk::MakeReadOnly() const {
  return ::mount("tranzo-test", dir_.Path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::string OtherUser::Unavailable() {
  if (::geteuid() != 0) return "acting as another user needs the test to run as root";
  if (::access("/usr/bin/setpriv", X_OK) != 0) return "setpriv (util-linux) is not installed";
  return "";
}

int OtherUser::Run(const std::vector<std::string>& argv) {
  // --clear-groups drops the supplementary groups of root, which the command would otherwise keep.
  std::vector<std::string> words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kUid),
                                    "--regid=" + std::to_string(kGid), "--clear-groups"};
  words.insert(words.end(), argv.begin(), argv.end());
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command ended by a signal gives -1; 127 can also mean that setpriv itself could not be
  // executed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OtherUser::Own(const std::filesystem::path& path) {
  if (::lchown(path.c_str(), kUid, kGid) != 0)
    throw std::runtime_error("cannot hand " + path.string() + " to the other user");
}

}  // namespace testing_support
