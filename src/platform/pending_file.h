#pragma once

#include <cstddef>
#include <memory>
#include <string>

// A file being written in place of another: it grows under a temporary name in its target's
// folder (".~name~"), which is opened once and acted in from then on (a link planted in the
// folder is never followed, nor written through), and takes the target's name only when complete,
// made durable first. Until then the target keeps its old contents, so a transfer cut short or a
// crash at any moment never leaves a half-written file under the target's name. A file not
// committed is removed when this goes away. Names in the Windows form (see files.h).
//
// The temporary file is locked while it is written. A process killed meanwhile leaves it
// behind, unlocked: the next file written to the same target takes it over, so nothing an
// earlier run left stays for good. While another writer holds it, a name with six random
// characters more is used instead.
//
// A writer that may end up writing nothing can defer the file (TOpening::AtFirstByte): nothing is
// created, not even the target's missing folders, until the first byte comes or the file is
// committed empty.
//
// A writer that can continue a file may keep it instead (Keep): the leftover then stays, with
// a stamp saying what its bytes are the beginning of, and a later writer asking to continue
// (Continuing) takes it over whole. Any other writer empties it and drops the stamp, so bytes
// of unknown origin are never continued.
class TPendingFile {
 public:
  enum class TLeftover { Empty, Continuing };
  enum class TOpening { Now, AtFirstByte };
  // EFileError "Cannot create file <target>" when the folder does not take a new file (for a
  // deferred file: when it is opened).
  explicit TPendingFile(const std::string& target, TLeftover leftover = TLeftover::Empty,
                        TOpening opening = TOpening::Now);
  // The leftover of target's earlier writer when there is one this writer can hold (nullptr
  // otherwise); nothing is created.
  static std::unique_ptr<TPendingFile> OpenLeftover(const std::string& target);
  // Whether an earlier writer of target left a file behind (nothing is opened).
  static bool HasLeftover(const std::string& target);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  // Permissions the file may have at most (0600: a file holding a password stays its owner's,
  // whatever the file it replaces allowed). Never more than the permission bits: a replaced
  // file's set-user-ID, set-group-ID and sticky bits do not pass to bytes it did not hold.
  unsigned AllowedMode = 0777;

  // -1 while a deferred file is not created yet.
  int Fd() const { return fd_; }
  const std::string& Target() const { return target_; }
  // Appends; EFileError "Cannot write file <target>: <reason>" (a full disk, for example).
  void Append(const void* data, std::size_t size);
  std::size_t Size() const { return size_; }
  // Reserves room for a file of bytes in all, so that appends up to that size cannot find the
  // disk full; the file's size stays what was appended. EFileError "Cannot write file
  // <target>: <reason>" when the disk has not that room. A file system that reserves nothing
  // takes the bytes as they come.
  void Reserve(std::size_t bytes);
  // Empties the file, as at the start; the stamp stays.
  void Truncate();
  // What the bytes are the beginning of (at most kStampBytes; "" for none). A file system
  // without extended attributes keeps no stamp: such a file is never continued.
  std::string Stamp() const;
  void SetStamp(const std::string& stamp);
  static constexpr std::size_t kStampBytes = 1024;
  // Closes the file and leaves it, stamp and all, for a later writer to continue.
  void Keep();
  // Gives the file the permission bits of the plain file it replaces (the usual ones for a new
  // file, and for a link: its target is not looked at), makes it durable and renames it to the
  // target, replacing that (a link is replaced, never followed). EFileError "Cannot write
  // file <target>" when any of it fails; the temporary file is gone either way.
  void Commit() { CommitAs(target_); }
  // The same under another name in the same file system (the file is renamed there).
  void CommitAs(const std::string& name);

 private:
  void Open(TLeftover leftover);
  void OpenDeferred();
  void Remove();

  std::string target_;
  std::string folderPath_;  // native
  std::string temp_;        // the temporary file's name in the same folder
  int folder_ = -1;         // the folder, opened with the file
  int fd_ = -1;
  std::size_t size_ = 0;
  std::size_t flushedTo_ = 0;  // where the last early write-back started
  bool deferred_ = false;      // not created yet
  std::string deferredStamp_;  // the stamp it gets when it is
};
