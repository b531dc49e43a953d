/*
 * Makes test certificates with a script and has this process trust their authority through
 * SSL_CERT_FILE. Get creates them on its first call and shares them until the program ends;
 * processes started later inherit the setting.
 */
#include "support/tls_certs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/process.h"

namespace testing_support {

TlsCerts::TlsCerts() {
  // The process id keeps test programs running side by side apart; a folder left under a reused id
  // is removed first.
  dir_ = std::string(TRANZO_BINARY_DIR) + "/tls-certs-" + std::to_string(getpid());
  std::filesystem::remove_all(dir_);
  const std::string command =
      "sh '" + FixturePath("make_tls_certs.sh") + "' '" + dir_ + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the test certificates could not be made: " + command);
  setenv("SSL_CERT_FILE", AuthorityFile().c_str(), 1);
  unsetenv("SSL_CERT_DIR");
}

TlsCerts::~TlsCerts() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

const TlsCerts& TlsCerts::Get() {
  static const TlsCerts certs;
  return certs;
}

std::string TlsCerts::Fingerprint(const std::string& name) const {
  std::string text = ReadFileBytes(dir_ + "/" + name + ".sha256");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace testing_support
