// areas: util platform net log script transfer
// One line of a batch list file, as the shop application (or anybody who can write the file)
// prepares it: split into its fields, and its remote side turned into the FTP address the
// client receives. The fields are pieces of the line between its separators, and a plain remote
// name always ends the address's path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/batch_list.h"
#include "transfer/ftp_address.h"
#include "util/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string HostWithoutScheme(const std::string& host) {
  const std::size_t sep = host.find("://");
  const std::string rest = sep == std::string::npos ? host : host.substr(sep + 3);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const TBatchLine up = ParseUploadLine(line);
  const TBatchLine down = ParseDownloadLine(line);
  for (const TBatchLine* l : {&up, &down}) {
    Check(l->Source.find(';') == std::string::npos);
    Check(l->Target.find(';') == std::string::npos);
    if (!l->Source.empty() || !l->Target.empty())
      Check(line.rfind(l->Source + ";" + l->Target, 0) == 0);
  }

  const TFtpSite site{"ftp.shop.cz:2121", "/obchod", "shop", "secret"};
  for (TRemoteNameUse use : {TRemoteNameUse::Download, TRemoteNameUse::Upload,
                             TRemoteNameUse::Delete, TRemoteNameUse::Batch}) {
    for (const std::string& name : {up.Target, down.Source}) {
      const TFtpAddress a = FtpAddressOf(name, site, use);
      if (a.Host == site.Server && name.find("://") == std::string::npos) {
        std::string plain = name;
        if (use != TRemoteNameUse::Delete && use != TRemoteNameUse::Batch && !plain.empty() &&
            plain[0] == '/')
          plain.erase(0, 1);
        Check(EndsWith(a.Path, plain));
      }
      // The shop's password goes to the shop's server only, whatever scheme reaches it.
      if (a.Password == site.Password && name.find(site.Password) == std::string::npos)
        Check(SameText(HostWithoutScheme(a.Host), "ftp.shop.cz"));
    }
  }
  return 0;
}
