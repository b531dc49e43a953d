// areas: util platform net transfer
// The certificate fingerprints and the server addresses come from server.ini as any bytes: the
// fingerprint reader must take them or refuse them with its error, what it takes must read back
// the same, and a scheme that asks for TLS must never come out as a plain address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/ftp.h"
#include "net/ip_misc.h"
#include "net/tls_pins.h"
#include "transfer/ftp_address.h"
#include "transfer/link.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool AsksForTls(const std::string& address) {
  std::string a = address;
  try {
    return TakeFtpScheme(a) != TFtpSecurity::None;
  } catch (const ETcpIpError&) {
    return false;
  }
}

void Pins(const std::string& text) {
  try {
    const std::vector<TSha256> pins = ParseTlsPins(text);
    std::string again;
    for (const TSha256& pin : pins) again += FingerprintText(pin) + ",";
    Check(ParseTlsPins(again) == pins);
  } catch (const ETcpIpError&) {
  }
}

void Schemes(const std::string& server, const std::string& name) {
  std::string address = server;
  try {
    const TFtpSecurity security = TakeFtpScheme(address);
    Check(address.find('/') == std::string::npos || security == TFtpSecurity::None);
    Check(address.size() <= server.size());
  } catch (const ETcpIpError&) {
  }
  // The shop's protected server is never reached in the clear through a plain URL to it.
  const TFtpSite site{server, "obchod/", "user", "secret"};
  const TFtpAddress to = FtpAddressOf(name, site, TRemoteNameUse::Download);
  if (AsksForTls(server) && to.Password == "secret" && !to.Host.empty()) Check(AsksForTls(to.Host));
  // A page named without its own server lies on the shop's, in the shop's scheme.
  std::string protocol, user, password, host, port, path;
  ParseURL(name, protocol, user, password, host, port, path);
  const std::string link = CompleteLinkAddress(name, server, "obchod/");
  if (server.starts_with("https://") && (protocol.empty() || host.empty()))
    Check(link.starts_with("https://"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  Pins(input);
  if (cut != std::string::npos) Schemes(input.substr(0, cut), input.substr(cut + 1));
  return 0;
}
