// areas: util platform net
// The SSH fingerprints come from server.ini and the key file from the operator, as any bytes:
// the fingerprint reader must take them or refuse them with its error, and what it takes must
// read back the same in either form it shows; the key file's header is read within its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/ssh_host_key.h"
#include "net/ssh_key_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Pins(const std::string& text) {
  try {
    const std::vector<TSha256> pins = ParseSshHostKeyPins(text);
    std::string hex, openSsh;
    for (const TSha256& pin : pins) {
      TSshHostKey key;
      key.Fingerprint = pin;
      const std::string both = key.FingerprintTexts();  // "AB:... (SHA256:...)"
      hex += both.substr(0, both.find(' ')) + ",";
      openSsh += both.substr(both.find('(') + 1, both.size() - both.find('(') - 2) + " ";
    }
    Check(ParseSshHostKeyPins(hex) == pins);
    Check(ParseSshHostKeyPins(openSsh) == pins);
  } catch (const ETcpIpError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Pins(input);
  SshKeyTextNeedsPassphrase(input);
  return 0;
}
