#include "nmcli.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

constexpr auto kChildPollStep = std::chrono::milliseconds(20);
// A password line is far shorter; the pipe then takes it whole before the child starts.
constexpr std::size_t kSecretLimit = 4096;

void ReadInto(int fd, std::string& text, bool& open) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    open = false;
    return;
  }
  const size_t room = kNmcliOutputLimit - std::min(text.size(), kNmcliOutputLimit);
  text.append(buffer, std::min(static_cast<size_t>(n), room));
}

// Reads both pipes until the child closes them or the deadline passes; false at the deadline.
bool Collect(int out, int err, TNmcliResult& result, std::chrono::steady_clock::time_point end) {
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd fds[2] = {{outOpen ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0) continue;
    if (fds[0].revents) ReadInto(out, result.Output, outOpen);
    if (fds[1].revents) ReadInto(err, result.Error, errOpen);
  }
  return true;
}

// Waits for the child until the deadline, then kills it: a child that closed its output may
// still run (a broken nmcli), and the dial must not wait for it for ever.
int WaitForChild(pid_t pid, std::chrono::steady_clock::time_point end) {
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(kChildPollStep);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

// A pipe holding the whole secret, its writing end closed: the child reads it from the
// descriptor it inherits, and the secret never touches a disk.
int SecretPipe(const std::string& secret) {
  if (secret.size() >= kSecretLimit) return -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const bool written =
      write(fds[1], secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  close(fds[1]);
  if (written) return fds[0];
  close(fds[0]);
  return -1;
}

}  // namespace

TNmcliResult RunNmcli(const std::vector<std::string>& args, int timeoutMs,
                      const std::string& secretInput) {
  TNmcliResult result;
  int secret = -1;
  if (!secretInput.empty() && (secret = SecretPipe(secretInput)) < 0) return result;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (secret >= 0) close(secret);
    return result;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    if (secret >= 0) close(secret);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (secret >= 0) posix_spawn_file_actions_adddup2(&actions, secret, kSecretFd);
  std::vector<std::string> words = {"nmcli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "nmcli", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (secret >= 0) close(secret);
  if (spawned == 0) {
    result.Started = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!Collect(out[0], err[0], result, end)) kill(pid, SIGKILL);
    result.ExitCode = WaitForChild(pid, end);
  }
  close(out[0]);
  close(err[0]);
  return result;
}

std::vector<std::string> SplitTerse(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (line[i] == ':') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}
