#include "support/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace testing_support {

bool AcceptsConnections(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  const int result = connect(probe, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  close(probe);
  return result == 0;
}

namespace {

// The inodes of the sockets listening on 127.0.0.1:port or any address:port.
std::set<std::string> ListeningInodes(int port) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeouts >> inode;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
  }
  return inodes;
}

// The parent and the process group of a process, from /proc/<pid>/stat.
bool ParentAndGroup(int pid, int& parent, int& group) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');  // the command's name may hold spaces and parentheses
  if (end == std::string::npos) return false;
  std::istringstream fields(text.substr(end + 1));
  std::string state;
  return static_cast<bool>(fields >> state >> parent >> group);
}

// Whether pid is the server started as root or a process of it (its group, or below it).
bool StartedBy(int pid, int root) {
  for (int hops = 0; pid > 1 && hops < 64; ++hops) {
    int parent = 0, group = 0;
    if (!ParentAndGroup(pid, parent, group)) return false;
    if (pid == root || group == root) return true;
    pid = parent;
  }
  return false;
}

// Whether the socket listening on port belongs to the server started as root, rather than to
// another test's server that drew the same free port a moment earlier.
bool ListensForIt(int port, int root) {
  const auto inodes = ListeningInodes(port);
  if (inodes.empty()) return false;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
      if (target.rfind("socket:[", 0) != 0) continue;
      if (!inodes.count(target.substr(8, target.size() - 9))) continue;
      if (StartedBy(std::stoi(name), root)) return true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<ChildProcess> StartOnFreePort(
    const std::string& name, const std::function<std::vector<std::string>(int port)>& configure,
    int& port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = FreePort();
    auto child = std::make_unique<ChildProcess>(configure(port));
    for (int i = 0; i < 500; ++i) {
      if (AcceptsConnections(port) && ListensForIt(port, child->Pid())) return child;
      if (child->Wait(std::chrono::milliseconds(10)) != -1) break;  // ended: port taken
    }
  }
  throw std::runtime_error(name + " did not start");
}

}  // namespace testing_support
