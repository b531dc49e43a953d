/*
 * Places files and folders under Root() directly on the disk, without sending the server anything.
 */
#include "support/ftp_peer.h"

#include "support/process.h"

namespace testing_support {

void FtpPeer::Put(const std::string& name, const std::string& bytes) const {
  WriteFileBytes(Root() / name, bytes);
}

void FtpPeer::MakeFolder(const std::string& name) const {
  std::filesystem::create_directories(Root() / name);
}

}  // namespace testing_support
