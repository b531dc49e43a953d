// Lines of a batch list that must not be transferred as they stand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "transfer_run.h"
#include "util/text.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing_support::FtpServer;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::Settings;
using transfer_test::TransferRun;

TEST(BatchUploadLine, LineWithNulByteIsRefusedAndStaysInTheList) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  f.PutLocal("data/a.txt", "first");
  f.PutLocal("data/b.txt", "second");
  // Cut at its NUL byte the line would name data\a.txt, which is not the file it means.
  const std::string nulLine = std::string("data\\a.txt\0x;prijem/x.txt;", 26);
  f.PutLocal("orders.lst", nulLine + "\r\ndata\\b.txt;prijem/b.txt;\r\n");
  f.RunScript(Settings(server, ""), {Cmd(13, "Dávka", "orders.lst", "sent.txt")});

  EXPECT_EQ(ReadFileOr(server.Root() / "prijem/b.txt"), "second");
  EXPECT_FALSE(std::filesystem::exists(server.Root() / "prijem/x.txt"));
  EXPECT_EQ(TextLines(f.Local("orders.lst")), std::vector<std::string>{nulLine});
  EXPECT_EQ(TextLines(f.Local("sent.txt")), std::vector<std::string>{"data\\b.txt;prijem/b.txt;"});
  EXPECT_THAT(f.Lines(), Contains("Neúspěšně. Řádek 1 seznamu obsahuje nulový bajt a zůstává v "
                                  "seznamu."));
}

}  // namespace
