/*
 * Runs helper programs for the tests and provides files, folders and ports for them. A
 * ChildProcess sends the child's standard output into a pipe and gathers what arrives in buffer_,
 * from which ReadLine cuts lines; ReadRest and WaitForPort loop over ReadLine, so all three
 * consume the same stream. pid_ is positive while the child is still to be reaped. Wait and Kill
 * reap it and set pid_ to -1, after which Signal and Kill do nothing.
 */
#include "support/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Taken before the fork, so that the child can tell whether its parent is still the same
  // process.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    setpgid(0, 0);
    // A test binary that crashes must not leave its servers running and holding ctest's
    // output pipe open.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that dies after prctl; one that died before it shows
    // here as a changed parent id.
    if (getppid() != parent) _exit(127);
    // putenv keeps the pointer instead of a copy; extraEnv outlives it, because execvp replaces
    // the process before this constructor could return.
    for (const auto& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent gives up its write end: while it stayed open, read would never report the end of
  // the child's output.
  close(fds[1]);
  out_ = fds[0];
}

ChildProcess::~ChildProcess() {
  Kill();
  if (out_ >= 0) close(out_);
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  // The negative id reaches the whole process group, including what the child started. The second
  // kill covers a child that has not yet run setpgid.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A reaped id can be given to another process, so it must be forgotten before Kill or Signal
      // could use it.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines already buffered are served first, without looking at the deadline: one read may bring
    // "a\nb\n", and the second call then returns "b" from buffer_.
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("child process: no line in time");
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("child process: output ended");
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

std::string LastLineOf(const std::string& text) {
  std::string last;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty lines leave last unchanged: "a\nb\n\n" gives "b".
    if (end > start) last = text.substr(start, end - start);
    start = end + 1;
  }
  return last;
}

std::string ChildProcess::ReadRest(std::chrono::milliseconds lineTimeout) {
  std::string text;
  try {
    for (;;) text += ReadLine(lineTimeout) + "\n";
  } catch (const std::exception&) {
    // the end of the output, or silence
  }
  return text;
}

int ChildProcess::WaitForPort(std::chrono::milliseconds timeout) {
  for (;;) {
    // The timeout applies to each line anew, not to the whole wait. Lines before the port line are
    // dropped; "PORT 8080" gives 8080.
    std::string line = ReadLine(timeout);
    if (line.rfind("PORT ", 0) == 0) return std::stoi(line.substr(5));
  }
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("tranzo-test-" + std::to_string(rd()));
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // another random one.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadFileOr(const std::filesystem::path& path, const std::string& otherwise) {
  if (!std::filesystem::exists(path)) return otherwise;
  return ReadFileBytes(path);
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string FixturePath(const std::string& name) {
  return std::string(TRANZO_FIXTURES_DIR) + "/" + name;
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, which lets the kernel pick a free port; getsockname then reads which one.
  // Closing the socket frees it for the server, so the port is not reserved.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

}  // namespace testing_support
