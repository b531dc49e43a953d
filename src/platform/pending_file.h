#pragma once

#include <cstddef>
#include <string>

// A file being written in place of another: it grows under a temporary name in its target's
// folder (".~name~") and takes the target's name only when complete, made durable first.
// Until then the target keeps its old contents, so a transfer cut short or a crash at any
// moment never leaves a half-written file under the target's name. A file not committed is
// removed when this goes away. Names in the Windows form (see files.h).
//
// The temporary file is locked while it is written. A process killed meanwhile leaves it
// behind, unlocked: the next file written to the same target takes it over, so nothing an
// earlier run left stays for good. While another writer holds it, a name with six random
// characters more is used instead.
class TPendingFile {
 public:
  // EFileError "Cannot create file <target>" when the folder does not take a new file.
  explicit TPendingFile(const std::string& target);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  // Permissions the file may have at most (0600: a file holding a password stays its owner's,
  // whatever the file it replaces allowed).
  unsigned AllowedMode = 07777;

  int Fd() const { return fd_; }
  const std::string& Target() const { return target_; }
  // Appends; EFileError "Cannot write file <target>: <reason>" (a full disk, for example).
  void Append(const void* data, std::size_t size);
  std::size_t Size() const { return size_; }
  // Empties the file, as at the start.
  void Truncate();
  // Gives the file the permissions of the file it replaces (the usual ones for a new file),
  // makes it durable and renames it to the target, replacing that. EFileError "Cannot write
  // file <target>" when any of it fails; the temporary file is gone either way.
  void Commit() { CommitAs(target_); }
  // The same under another name in the same file system (the file is renamed there).
  void CommitAs(const std::string& name);

 private:
  void Remove();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::size_t flushedTo_ = 0;  // where the last early write-back started
};
