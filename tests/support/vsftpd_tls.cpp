/*
 * Builds a private folder tree, composes a vsftpd configuration and launches the server, all
 * within the constructor. The security settings are composed first because they do not depend on
 * the port, while the file itself is written inside the launch callback, where the port is known.
 * Log() later reads the file that this configuration names.
 */
#include "support/vsftpd_tls.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "support/port_probe.h"
#include "support/tls_certs.h"

namespace testing_support {

TlsVsftpd::TlsVsftpd(Tls tls, const std::string& certName) {
  root_ = dir_.Path() / "root";
  // The server refuses a folder its users could write as their root; they write in "pub".
  std::filesystem::create_directories(root_ / "pub");
  std::filesystem::create_directories(dir_.Path() / "empty");
  // Sets the mode outright because create_directories obeys the umask: under 002 the root would be
  // 0775, writable by its group.
  std::filesystem::permissions(root_, std::filesystem::perms(0755));
  if (const passwd* ftp = getpwnam("ftp"))
    if (chown((root_ / "pub").c_str(), ftp->pw_uid, ftp->pw_gid) != 0)
      throw std::runtime_error("cannot hand the upload folder to the ftp user");
  std::string security = "ssl_enable=NO\n";
  if (tls != Tls::Off) {
    // Asked for only when TLS is on, so a plain server neither makes certificates nor changes
    // which authority this process trusts.
    const TlsCerts& certs = TlsCerts::Get();
    security =
        "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
        "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\n"
        "rsa_cert_file=" +
        certs.Cert(certName) + "\nrsa_private_key_file=" + certs.Key(certName) + "\n";
    // Implicit mode keeps the settings above, forced TLS and session reuse included, and adds one
    // line.
    if (tls == Tls::Implicit) security += "implicit_ssl=YES\n";
  }
  process_ = StartOnFreePort(
      "vsftpd",
      [&](int port) {
        const std::string conf = dir_ / "vsftpd.conf";
        WriteFileBytes(conf,
                       "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
                           "\nbackground=NO\nftp_username=ftp\nnopriv_user=ftp\n"
                           "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                           "anon_root=" +
                           root_.string() +
                           "\nwrite_enable=YES\nanon_upload_enable=YES\n"
                           "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                           "anon_world_readable_only=NO\nanon_umask=022\n"
                           "secure_chroot_dir=" +
                           (dir_ / "empty") +
                           "\nseccomp_sandbox=NO\npasv_address=127.0.0.1\n"
                           "port_enable=YES\nconnect_from_port_20=NO\n"
                           "log_ftp_protocol=YES\nxferlog_enable=YES\n"
                           "xferlog_std_format=NO\nvsftpd_log_file=" +
                           (dir_ / "vsftpd.log") + "\n" + security);
        return std::vector<std::string>{"/usr/sbin/vsftpd", conf};
      },
      port_);
}

std::string TlsVsftpd::Log() const {
  // Must stay the same path as vsftpd_log_file in the constructor.
  return ReadFileOr(dir_.Path() / "vsftpd.log");
}

}  // namespace testing_support
