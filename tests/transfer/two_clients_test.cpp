// Two FTP clients in one process, each serving a request of its own against a real server
// (pyftpdlib): the second client's transfer runs whole while the first one is in the middle
// of its own, so any transfer state the two shared would show in the files.
#include <gtest/gtest.h>

#include <functional>

#include "net/ftp.h"
#include "platform/files.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "transfer/download_file.h"

using namespace testing_support;

namespace {

std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Runs an action once, at the first block of the transfer it observes.
class AtFirstBlock : public TFtpProgress {
 public:
  explicit AtFirstBlock(std::function<void()> action) : action_(std::move(action)) {}
  void BlockMoved(int bytes) override {
    if (bytes <= 0 || ran_) return;
    ran_ = true;
    action_();
  }
  bool Ran() const { return ran_; }

 private:
  std::function<void()> action_;
  bool ran_ = false;
};

struct InnerTransfer {
  const char* name;
  bool upload;
};

class TwoClients : public ::testing::TestWithParam<InnerTransfer> {
 protected:
  TwoClients() {
    for (T_FTP* ftp : {&first, &second}) {
      ftp->Peer.Hostname = server.Address();
      ftp->Account.Username = server.User();
      ftp->Account.Password = server.Password();
    }
  }
  std::string Served(const std::string& name) const { return (server.Root() / name).string(); }

  FtpServer server;
  TempDir local;
  T_FTP first;
  T_FTP second;
};

TEST_P(TwoClients, EachFileArrivesWholeWhileTheOtherClientIsInTheMiddleOfItsTransfer) {
  const std::string big = Pattern(3 << 20, 1);
  const std::string small = Pattern(300000, 2);
  WriteFileBytes(Served("big.bin"), big);
  WriteFileBytes(Served("small.bin"), small);
  WriteFileBytes(local / "small.bin", small);

  TFtpTransferResult inner;
  AtFirstBlock progress([&] {
    if (GetParam().upload) {
      TMemoryStream file;
      file.LoadFromFile(local / "small.bin");
      inner = second.Upload(file, "/uploaded.bin");
    } else {
      TDownloadFile file(local / "second.bin");
      inner = second.Download("/small.bin", file.Sink());
      file.Save();
    }
  });
  TDownloadFile target(local / "first.bin");
  const TFtpTransferResult outer = first.Download("/big.bin", target.Sink(), &progress);
  target.Save();

  ASSERT_TRUE(progress.Ran());
  EXPECT_EQ(outer.Bytes, static_cast<long long>(big.size()));
  EXPECT_EQ(outer.ReplyCode, 226);
  EXPECT_EQ(inner.Bytes, static_cast<long long>(small.size()));
  EXPECT_EQ(inner.ReplyCode, 226);
  EXPECT_TRUE(ReadFileBytes(local / "first.bin") == big);
  EXPECT_TRUE(ReadFileBytes(GetParam().upload ? Served("uploaded.bin") : local / "second.bin") ==
              small);
}

INSTANTIATE_TEST_SUITE_P(Inner, TwoClients,
                         ::testing::Values(InnerTransfer{"Download", false},
                                           InnerTransfer{"Upload", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
