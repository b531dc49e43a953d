/*
 * Runs a jailed sshd and a connection-cutting relay as child processes and steers them through
 * files, signals and /proc. The SshdServer constructor starts the server by script, then reads its
 * password and host key from the state folder and finds the daemon's pid by its configuration
 * path. SessionProcesses walks down from that pid, and both FreezeSessions and the destructor
 * build on it. StartSshd turns only SshdUnavailable into a null pointer; other exceptions reach
 * the test.
 */
#include "support/sshd_server.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "support/port_probe.h"

namespace testing_support {

namespace {

// sshd wants every folder above the jail owned by root and closed to others: not /tmp.
const std::filesystem::path kJails = "/run/tranzo-sshd";

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

int ParentOf(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may itself hold spaces or a ')', so the fields are taken after
  // the last one: "812 (sshd) S 640 ..." leaves "S 640 ...", which gives parent 640.
  const std::size_t close = line.rfind(')');
  // A process that has ended leaves the line empty; -1 matches no parent being looked for.
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  char state;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

std::string CommandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};  // the process ended while it was read (ESRCH): it is none of ours any more
  }
  // The kernel separates the arguments with NUL. As spaces they let a search text span several
  // arguments, as the relay's "tcp_relay.py --target-port ..." does.
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

std::vector<int> AllProcesses() {
  std::vector<int> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      pids.push_back(std::stoi(name));
  }
  return pids;
}

}  // namespace

SshdServer::SshdServer() {
  if (geteuid() != 0) throw SshdUnavailable("sshd with a jailed account needs root");
  if (access("/usr/sbin/sshd", X_OK) != 0)
    throw SshdUnavailable("sshd is not installed (openssh-server, scripts/install-deps)");
  std::filesystem::create_directories(kJails);
  std::filesystem::permissions(kJails, std::filesystem::perms(0755));
  jail_ = kJails / state_.Path().filename();
  root_ = jail_ / "shop";
  const std::string script = FixturePath("sshd_server.sh");
  const std::string config = state_ / "sshd";
  process_ = StartOnFreePort(
      "sshd",
      [&](int port) {
        return std::vector<std::string>{"/bin/bash", script, std::to_string(port), config,
                                        jail_.string()};
      },
      port_);
  password_ = Trimmed(ReadFileBytes(state_.Path() / "sshd" / "password"));
  std::istringstream key(ReadFileBytes(state_.Path() / "sshd" / "host_ed25519.pub"));
  std::string type, blob;
  // Only the type and the key are taken; a comment at the end of the .pub line is dropped.
  key >> type >> blob;
  hostKey_ = type + " " + blob;
  // The script's own command line holds config but not config + "/sshd_config", so the longer text
  // doesn't match the shell that runs it.
  pid_ = ProcessWithCommandLine(config + "/sshd_config");
}

SshdServer::~SshdServer() {
  // The sessions are listed while the daemon still lives: once it is gone its children get another
  // parent, and the walk from pid_ would miss them.
  const std::vector<int> sessions = SessionProcesses();
  process_.reset();
  for (int pid : sessions) kill(pid, SIGKILL);
  std::error_code ignored;
  std::filesystem::remove_all(jail_, ignored);
}

std::string SshdServer::HostKeyFingerprint() const {
  const std::string line =
      Output("ssh-keygen -l -E sha256 -f '" + (state_ / "sshd/host_ed25519.pub") + "'");
  std::istringstream words(line);
  std::string bits, fingerprint;
  // ssh-keygen -l prints the key's bits first and the fingerprint second.
  words >> bits >> fingerprint;
  return fingerprint;
}

void SshdServer::Authorize(const std::filesystem::path& publicKey) const {
  std::ofstream(jail_ / "authorized_keys", std::ios::app) << ReadFileBytes(publicKey);
}

void SshdServer::Put(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path path = root_ / name;
  std::filesystem::create_directories(path.parent_path());
  WriteFileBytes(path, bytes);
  // The test runs as root, so the new file and its folders would belong to root and not to the
  // account.
  Output("chown -R " + user_ + " '" + root_.string() + "'");
}

std::vector<int> SshdServer::SessionProcesses() const {
  std::vector<int> found;
  if (pid_ < 0) return found;
  const std::vector<int> all = AllProcesses();
  std::vector<int> parents{pid_};
  // Goes down the whole tree, not just the daemon's children: with daemon 640, its child 812 and
  // that one's child 815, both 812 and 815 are found. The daemon itself is left out, and processes
  // started after the snapshot are missed.
  while (!parents.empty()) {
    const int parent = parents.back();
    parents.pop_back();
    for (int pid : all)
      if (ParentOf(pid) == parent) {
        found.push_back(pid);
        parents.push_back(pid);
      }
  }
  return found;
}

void SshdServer::FreezeSessions(bool frozen) const {
  for (int pid : SessionProcesses()) kill(pid, frozen ? SIGSTOP : SIGCONT);
}

std::string SshdServer::Log() const {
  return ReadFileOr(state_.Path() / "sshd" / "sshd.log");
}

int ProcessWithCommandLine(const std::string& text) {
  // The test's own process is skipped, as its command line might hold the text too.
  for (int pid : AllProcesses())
    if (pid != getpid() && CommandLine(pid).find(text) != std::string::npos) return pid;
  return -1;
}

std::filesystem::path MakeSshKey(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& passphrase) {
  const std::filesystem::path key = dir / name;
  // -N hands over the passphrase, even an empty one, so that ssh-keygen doesn't prompt for it.
  const std::string command = "ssh-keygen -q -t ed25519 -N '" + passphrase + "' -f '" +
                              key.string() + "' </dev/null >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ssh-keygen failed");
  return key;
}

std::unique_ptr<SshdServer> StartSshd(std::string& why) {
  try {
    return std::make_unique<SshdServer>();
  } catch (const SshdUnavailable& e) {
    why = e.what();
    return nullptr;
  }
}

// The members are initialized in their declared order: the relay starts, reports its port, and
// only then is its pid looked up.
CuttingRelay::CuttingRelay(int targetPort)
    : process_({kPython, FixturePath("tcp_relay.py"), "--target-port", std::to_string(targetPort)}),
      port_(process_.WaitForPort()),
      pid_(ProcessWithCommandLine("tcp_relay.py --target-port " + std::to_string(targetPort))) {
  // The pid must be a real one: kill(-1, ...) in Cut() would signal every process that root may
  // signal.
  if (pid_ <= 0) throw std::runtime_error("tcp_relay.py is not to be found among the processes");
}

void CuttingRelay::Cut() {
  kill(pid_, SIGUSR1);
  // Waits for the relay's answer, so that a test goes on only after the cut was confirmed.
  const std::string said = process_.ReadLine();
  if (said != "CUT") throw std::runtime_error("tcp_relay.py said '" + said + "', not CUT");
}

}  // namespace testing_support
