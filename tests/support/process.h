#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A server or tool the test starts: standard output is a pipe the test reads line by line
// (fixtures print "PORT <n>" once they listen); the process is killed when this goes away.
// The last line of text that is not empty ("" when there is none).
std::string LastLineOf(const std::string& text);

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Next line of standard output without its line end; throws on time-out or end of output.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every line that follows, each with "\n", until the output ends or stays silent for
  // lineTimeout.
  std::string ReadRest(std::chrono::milliseconds lineTimeout = std::chrono::seconds(30));
  // Reads lines until one starts with "PORT " and returns the number after it.
  int WaitForPort(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Kill();
  // Sends sig to the process alone (not to what it started).
  void Signal(int sig);
  // Waits for the process to end by itself; returns its exit code (-1 on time-out or signal).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
// The file's bytes, or otherwise when there is no such file (a log not written yet, a transfer
// that never arrived); a file that is there but cannot be read still throws.
std::string ReadFileOr(const std::filesystem::path& path, const std::string& otherwise = "");
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
std::string FixturePath(const std::string& name);  // tests/fixtures/<name>
int FreePort();                                    // a free TCP port on 127.0.0.1
// Debian's own interpreter, which sees the python3-* packages the fixtures use.
inline const char* kPython = "/usr/bin/python3";

}  // namespace testing_support
