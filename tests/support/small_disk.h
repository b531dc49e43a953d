#pragma once

// A tiny file system of its own (tmpfs of a given size), for what a program does when the disk
// is full: the kernel answers ENOSPC for real. Mounting needs the superuser; Available() says
// why not when it cannot be had, for the test to skip with.
//
// A user other than the test's (nobody), for what another user of a shared folder can do: Run
// starts a command as that user.

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // "" when mounted; else why not.
  const std::string& Unavailable() const { return unavailable_; }
  const std::filesystem::path& Path() const { return dir_.Path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // Fills the disk up to at most `leave` bytes free with a file of its own.
  void Fill(std::size_t leave) const;
  // Mounts it again read-only (everything written so far stays readable).
  bool MakeReadOnly() const;

 private:
  TempDir dir_;
  std::string unavailable_;
  bool mounted_ = false;
};

// The unprivileged account the tests act as another user with.
struct OtherUser {
  static constexpr unsigned kUid = 65534;  // nobody
  static constexpr unsigned kGid = 65534;  // nogroup
  // "" when this process can act as that user (it runs as the superuser); else why not.
  static std::string Unavailable();
  // Runs argv as that user; its exit status.
  static int Run(const std::vector<std::string>& argv);
  // Hands path to that user.
  static void Own(const std::filesystem::path& path);
};

}  // namespace testing_support
