#pragma once

#include <string>

namespace testing_support {

// The TLS tests' certificates (tests/fixtures/make_tls_certs.sh), made once per test program
// into a fresh folder of the build tree and removed at its end. Get() also makes this process
// trust the test authority instead of the system's (SSL_CERT_FILE), before any TLS connection
// of the process loads its authorities.
class TlsCerts {
 public:
  static const TlsCerts& Get();
  // name: server, wrongname, expired, selfsigned, foreign (an authority nobody trusts).
  std::string Cert(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
  std::string Key(const std::string& name) const { return dir_ + "/" + name + ".key"; }
  // "AB:CD:..." as openssl shows it.
  std::string Fingerprint(const std::string& name) const;
  std::string AuthorityFile() const { return dir_ + "/ca.pem"; }
  ~TlsCerts();

 private:
  TlsCerts();
  std::string dir_;
};

}  // namespace testing_support
