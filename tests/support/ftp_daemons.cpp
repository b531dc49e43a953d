#include "support/ftp_daemons.h"

#include <crypt.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "support/port_probe.h"
#include "support/tls_certs.h"

namespace testing_support {

namespace {

constexpr const char* kSystemUser = "tranzoftp";
constexpr const char* kVirtualUser = "tranzo";
// Must not contain a single quote: EnsureSystemUser pastes it into a single-quoted shell string.
constexpr const char* kPassword = "tajne heslo";

std::string ServersDir() {
  const char* dir = std::getenv("TRANZO_FTPD_DIR");
  // An empty variable counts as unset; otherwise "" + "/usr/sbin/proftpd" would name the system's
  // own program.
  return dir && *dir ? dir : "/opt/tranzo-ftpd";
}

// TRANZO_FTPD_DIR moves only proftpd and pure-ftpd; vsftpd is taken from the system path.
std::string Executable(FtpDaemonKind kind) {
  switch (kind) {
    case FtpDaemonKind::Vsftpd:
      return "/usr/sbin/vsftpd";
    case FtpDaemonKind::Proftpd:
      return ServersDir() + "/usr/sbin/proftpd";
    case FtpDaemonKind::PureFtpd:
      return ServersDir() + "/usr/sbin/pure-ftpd";
  }
  return {};
}

// A SHA-512 crypt hash: what all three daemons accept, and cheap to check, unlike the
// memory-hard default of pure-pw, which costs seconds per login on a small machine.
std::string PasswordHash(const std::string& password) {
  // crypt_r needs its work area zeroed before the first use. The result points into that area, so
  // it is copied into the returned string before data goes out of scope.
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), "$6$tranzotestsalt$", &data);
  // Depending on the library, crypt_r reports failure as null or as a string starting with '*',
  // which must not end up in a password file.
  if (hash == nullptr || hash[0] == '*') throw FtpDaemonUnavailable("crypt() has no SHA-512");
  return hash;
}

// Returns the status as system() gives it, so callers should only compare it with 0. The command
// reaches the shell as it stands, and in a pipeline the redirection covers just the last program.
int RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// Reads the shadow database, which takes root; an entry that is missing or cannot be read gives
// false.
bool PasswordIs(const char* user, const std::string& password) {
  const spwd* entry = getspnam(user);
  if (entry == nullptr || entry->sp_pwdp == nullptr) return false;
  crypt_data data{};
  // The stored hash serves as the setting, so its own method and salt are used again and the right
  // password reproduces the same string.
  const char* hash = crypt_r(password.c_str(), entry->sp_pwdp, &data);
  return hash != nullptr && entry->sp_pwdp == std::string(hash);
}

// The system account every daemon serves. Made once per test program; a second program doing
// the same at the same time is harmless, the user is looked up again afterwards.
void EnsureSystemUser(unsigned& uid, unsigned& gid) {
  // Holds back other threads of this program only. It also matters because getpwnam and getspnam
  // return shared static storage.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (getpwnam(kSystemUser) == nullptr)
    RunQuietly(std::string("useradd -M -d / -s /bin/sh ") + kSystemUser);
  const passwd* pw = getpwnam(kSystemUser);
  if (pw == nullptr)
    throw FtpDaemonUnavailable(std::string("the system user ") + kSystemUser +
                               " could not be created (useradd)");
  // Copied at once, since pw points to storage that a later lookup may overwrite.
  uid = pw->pw_uid;
  gid = pw->pw_gid;
  // The check comes first, so an account that already has the password is left alone. Otherwise
  // chpasswd gets up to five tries with 200 ms after each one that did not take, about one second
  // of pauses at worst.
  for (int attempt = 0; attempt < 5 && !PasswordIs(kSystemUser, kPassword); ++attempt) {
    RunQuietly(std::string("echo '") + kSystemUser + ":" + kPassword + "' | chpasswd");
    if (!PasswordIs(kSystemUser, kPassword)) usleep(200000);
  }
  // The loop also ends when its tries run out, so the result is checked once more.
  if (!PasswordIs(kSystemUser, kPassword))
    throw FtpDaemonUnavailable(std::string("the password of ") + kSystemUser +
                               " could not be set (chpasswd)");
}

// Leaves the file to its owner; the daemons are started as root and can still read it.
void WritePrivate(const std::filesystem::path& path, const std::string& text) {
  WriteFileBytes(path, text);
  chmod(path.c_str(), 0600);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace

std::string DaemonName(FtpDaemonKind kind) {
  switch (kind) {
    case FtpDaemonKind::Vsftpd:
      return "vsftpd";
    case FtpDaemonKind::Proftpd:
      return "proftpd";
    case FtpDaemonKind::PureFtpd:
      return "pure-ftpd";
  }
  return "?";
}

FtpDaemon::FtpDaemon(FtpDaemonKind kind, FtpDaemonOptions options)
    : kind_(kind), root_(dir_.Path() / "root"), password_(kPassword) {
  const std::string executable = Executable(kind);
  if (access(executable.c_str(), X_OK) != 0)
    throw FtpDaemonUnavailable(Name() + " is not installed (" + executable +
                               "); scripts/install-deps provides it");
  if (geteuid() != 0)
    throw FtpDaemonUnavailable(Name() + " serves its account only when started as root (uid " +
                               std::to_string(geteuid()) + " here)");
  if (options.Tls != FtpDaemonTls::Off && kind != FtpDaemonKind::Proftpd)
    throw std::logic_error("TLS options are made for proftpd only; vsftpd's: TlsVsftpd");
  EnsureSystemUser(uid_, gid_);
  user_ = kind == FtpDaemonKind::Vsftpd ? kSystemUser : kVirtualUser;
  // The daemons work as the account and must reach their configuration's folder.
  chmod(dir_.Path().c_str(), 0755);
  std::filesystem::create_directories(root_);
  GiveToAccount(root_);
  try {
    process_ = StartOnFreePort(
        Name(), [&](int port) { return Configure(port, options); }, port_);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + "; its log: " + Log());
  }
}

// Members are destroyed in reverse order of declaration, so process_ goes before dir_, whose files
// the daemon uses.
FtpDaemon::~FtpDaemon() = default;

std::vector<std::string> FtpDaemon::Configure(int port, const FtpDaemonOptions& options) {
  switch (kind_) {
    case FtpDaemonKind::Vsftpd:
      return ConfigureVsftpd(port, options);
    case FtpDaemonKind::Proftpd:
      return ConfigureProftpd(port, options);
    case FtpDaemonKind::PureFtpd:
      return ConfigurePureFtpd(port, options);
  }
  return {};
}

std::vector<std::string> FtpDaemon::ConfigureVsftpd(int port, const FtpDaemonOptions& options) {
  const auto empty = dir_.Path() / "empty";
  // vsftpd wants secure_chroot_dir to be an empty directory its users cannot write to, so this one
  // is not handed to the account.
  std::filesystem::create_directories(empty);
  // background=NO keeps the daemon in the foreground, as the child process itself. root_ belongs
  // to the account, and vsftpd refuses a login into a writable chroot unless
  // allow_writeable_chroot is set.
  std::vector<std::string> conf{"listen=YES",
                                "listen_ipv6=NO",
                                "listen_address=127.0.0.1",
                                "listen_port=" + std::to_string(port),
                                "background=NO",
                                "anonymous_enable=NO",
                                "local_enable=YES",
                                "write_enable=YES",
                                "local_umask=022",
                                "local_root=" + root_.string(),
                                "chroot_local_user=YES",
                                "allow_writeable_chroot=YES",
                                "secure_chroot_dir=" + empty.string(),
                                "pam_service_name=vsftpd",
                                "seccomp_sandbox=NO",
                                "xferlog_enable=YES",
                                "vsftpd_log_file=" + (dir_.Path() / "daemon.log").string(),
                                "dual_log_enable=NO",
                                "log_ftp_protocol=YES",
                                "syslog_enable=NO"};
  // Appended last because vsftpd lets a later setting replace an earlier one, so a test can
  // override the list above.
  conf.insert(conf.end(), options.Extra.begin(), options.Extra.end());
  const auto file = dir_.Path() / "vsftpd.conf";
  WritePrivate(file, Lines(conf));
  return {Executable(kind_), file.string()};
}

std::vector<std::string> FtpDaemon::ConfigureProftpd(int port, const FtpDaemonOptions& options) {
  const auto users = dir_.Path() / "ftpd.passwd";
  WritePrivate(users, std::string(kVirtualUser) + ":" + PasswordHash(password_) + ":" +
                          std::to_string(uid_) + ":" + std::to_string(gid_) +
                          "::" + root_.string() + ":/bin/sh\n");
  const std::string d = dir_.Path().string();
  std::vector<std::string> conf{"ServerType standalone",
                                "DefaultServer on",
                                "Port " + std::to_string(port),
                                "DefaultAddress 127.0.0.1",
                                "UseIPv6 off",
                                "User root",
                                "Group root",
                                "PidFile " + d + "/proftpd.pid",
                                "ScoreboardFile " + d + "/proftpd.scoreboard",
                                "DelayTable none",
                                "WtmpLog off",
                                "UseReverseDNS off",
                                "ModulePath " + ServersDir() + "/usr/lib/proftpd",
                                "AuthOrder mod_auth_file.c",
                                "AuthUserFile " + users.string(),
                                "RequireValidShell off",
                                "DefaultRoot ~",
                                "AllowOverwrite on",
                                "Umask 022",
                                "TransferLog none",
                                "SystemLog " + d + "/daemon.log"};
  const auto tls = ProftpdTls(options);
  conf.insert(conf.end(), tls.begin(), tls.end());
  conf.insert(conf.end(), options.Extra.begin(), options.Extra.end());
  const auto file = dir_.Path() / "proftpd.conf";
  WritePrivate(file, Lines(conf));
  return {Executable(kind_), "-n", "-c", file.string()};
}

std::vector<std::string> FtpDaemon::ProftpdTls(const FtpDaemonOptions& options) const {
  if (options.Tls == FtpDaemonTls::Off) return {};
  const std::string module = ServersDir() + "/usr/lib/proftpd/mod_tls.so";
  if (access(module.c_str(), R_OK) != 0)
    throw FtpDaemonUnavailable("proftpd's mod_tls is not installed (" + module +
                               "); scripts/install-deps provides it");
  const TlsCerts& certs = TlsCerts::Get();
  std::vector<std::string> conf{"LoadModule mod_tls.c",
                                "TLSEngine on",
                                "TLSLog " + (dir_.Path() / "tls.log").string(),
                                "TLSProtocol " + options.TlsProtocols,
                                "TLSECCertificateFile " + certs.Cert("server"),
                                "TLSECCertificateKeyFile " + certs.Key("server"),
                                "TLSRequired on",
                                "TLSVerifyClient off",
                                "TLSRenegotiate none"};
  if (options.Tls == FtpDaemonTls::Implicit) conf.push_back("TLSOptions UseImplicitSSL");
  return conf;
}

std::vector<std::string> FtpDaemon::ConfigurePureFtpd(int port, const FtpDaemonOptions& options) {
  const auto users = dir_.Path() / "pureftpd.passwd";
  const auto db = dir_.Path() / "pureftpd.pdb";
  // The "/./" after the home marks where pure-ftpd puts the chroot; the colons that follow leave
  // the optional limits empty.
  WritePrivate(users, std::string(kVirtualUser) + ":" + PasswordHash(password_) + ":" +
                          std::to_string(uid_) + ":" + std::to_string(gid_) +
                          "::" + root_.string() + "/./::::::::::::\n");
  // The server reads the indexed database, not the text file, so it has to be built before the
  // start.
  const std::string mkdb =
      ServersDir() + "/usr/bin/pure-pw mkdb " + db.string() + " -f " + users.string();
  if (RunQuietly(mkdb) != 0) throw std::runtime_error("pure-pw mkdb failed: " + mkdb);
  std::vector<std::string> argv{Executable(kind_),
                                "-S",
                                "127.0.0.1," + std::to_string(port),
                                "-l",
                                "puredb:" + db.string(),
                                "-g",
                                (dir_.Path() / "pure-ftpd.pid").string(),
                                "-E",   // no anonymous logins
                                "-A",   // every account shut in its folder
                                "-H"};  // no name look-ups
  argv.insert(argv.end(), options.Extra.begin(), options.Extra.end());
  return argv;
}

// Uses lchown, so a symbolic link changes owner itself and its target does not. Giving files away
// takes root, which the constructor has made sure of.
void FtpDaemon::GiveToAccount(const std::filesystem::path& path) const {
  if (lchown(path.c_str(), uid_, gid_) != 0)
    throw std::runtime_error("cannot hand " + path.string() + " to " + kSystemUser);
}

// For "a/b/c.txt" the folders "a/b" are made first, through MakeFolder, so that new ones belong to
// the account; for "c.txt" the parent is empty and the step is skipped.
void FtpDaemon::Put(const std::string& name, const std::string& bytes) const {
  const auto parent = std::filesystem::path(name).parent_path();
  if (!parent.empty()) MakeFolder(parent.string());
  FtpPeer::Put(name, bytes);
  GiveToAccount(root_ / name);
}

// Goes down one part at a time to learn which folders are new: with "a" present, "a/b" creates and
// hands over only "b". The name must be relative, because appending an absolute path would replace
// root_.
void FtpDaemon::MakeFolder(const std::string& name) const {
  std::filesystem::path at = root_;
  for (const auto& part : std::filesystem::path(name)) {
    at /= part;
    if (std::filesystem::exists(at)) continue;
    std::filesystem::create_directory(at);
    GiveToAccount(at);
  }
}

std::string FtpDaemon::Log() const {
  return ReadFileOr(dir_.Path() / "daemon.log") + ReadFileOr(dir_.Path() / "tls.log");
}

}  // namespace testing_support
