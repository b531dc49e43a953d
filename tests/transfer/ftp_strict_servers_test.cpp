// Transfers against servers stricter than pyftpdlib about commands sent ahead
// (tests/fixtures/strict_ftp.py): one that closes its passive listener when it refuses a
// transfer, as ProFTPD does; one that answers 425 or 426 to a transfer command that comes
// before its data connection; one that throws away what arrives ahead of its reply. Every file
// must arrive all the same, and once such a server is met nothing more is sent ahead to it.
// Also: a download that ends short of its announced size, and a line broken as a file starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/fixture_ftp.h"
#include "transfer_run.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_support::FixtureFtpServer;
using testing_support::ReadFileOr;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::Settings;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string Content(int i, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k * 13 + i * 5 + k / 251);
  return bytes;
}

std::size_t SizeOf(int i) {
  return 4000 + 1709 * static_cast<std::size_t>(i);
}

std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(part) != std::string::npos;
  }));
}

// Waits on a peer that does not answer end well before a test's time-out: a stall fails the
// test instead of being waited out.
void ShortenWaits(TransferRun& f) {
  f.Ftp.Limits.DefaultIdleMs = 2000;
  f.Ftp.Limits.ReadCallMs = 2000;
  f.Ftp.Limits.LineMs = 2000;
  f.Ftp.Limits.UploadIdleSeconds = 2;
}

// count local files data\f0.bin ... and the upload list sending them into folder.
std::vector<std::string> UploadList(TransferRun& f, int count, const std::string& folder) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    f.PutLocal("data/" + name, Content(i, SizeOf(i)));
    lines.push_back("data\\" + name + ";" + folder + name + ";");
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// Servers that mishandle commands sent ahead

struct StrictCase {
  const char* name;
  std::vector<std::string> options;  // of strict_ftp.py
  const char* event;                 // what its log says when the habit struck
  int connections;
};

void PrintTo(const StrictCase& c, std::ostream* os) {
  *os << c.name;
}

class StrictServers : public testing::TestWithParam<StrictCase> {};

constexpr int kFiles = 6;

// A batch up, then in a second script a batch down and a single upload and download: all
// arrive whole, each line at its first attempt; the habit strikes at most once per connection,
// and nothing is sent ahead to the server afterwards.
TEST_P(StrictServers, EveryFileArrivesAndSendingAheadStops) {
  const StrictCase& c = GetParam();
  FixtureFtpServer server("strict_ftp.py", c.options);
  server.MakeFolder("prijem");
  TransferRun f;
  ShortenWaits(f);
  f.Connections = c.connections;
  const auto up = UploadList(f, kFiles, "prijem/");
  f.PutLocal("up.lst", Join(up));
  f.RunScript(Settings(server, ""), WithResult({Cmd(13, "Dávka", "up.lst", "sent.txt")}));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_TRUE(ReadFileOr(server.Root() / "prijem" / ("f" + std::to_string(i) + ".bin")) ==
                Content(i, SizeOf(i)))
        << i;
  // The second script only means something once the first went through.
  ASSERT_EQ(f.Local("sent.txt"), Join(up)) << testing::PrintToString(f.Lines());
  auto log = f.Lines();
  EXPECT_THAT(log, Contains(kOk)) << testing::PrintToString(server.LogLines());
  EXPECT_THAT(log, Not(Contains(HasSubstr(". pokus")))) << testing::PrintToString(log);
  EXPECT_LE(server.Logged(c.event).size(), static_cast<std::size_t>(c.connections));
  const std::size_t firstRun = server.LogLines().size();

  std::vector<std::string> down;
  for (int i = 0; i < kFiles; ++i)
    down.push_back("prijem/f" + std::to_string(i) + ".bin;zpet\\f" + std::to_string(i) + ".bin");
  f.PutLocal("down.lst", Join(down));
  f.PutLocal("data/single.bin", Content(99, 50000));
  f.RunScript(Settings(server, ""),
              WithResult({Cmd(15, "Stahování", "down.lst", "got.txt"),
                          Cmd(2, "Pošli", "data\\single.bin", "prijem/single.bin"),
                          Cmd(1, "Stáhni", "prijem/single.bin", "zpet\\single.bin")}));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_TRUE(f.Local("zpet/f" + std::to_string(i) + ".bin") == Content(i, SizeOf(i))) << i;
  EXPECT_TRUE(f.Local("zpet/single.bin") == Content(99, 50000));
  EXPECT_EQ(f.Local("got.txt"), Join(down));
  log = f.Lines();
  EXPECT_THAT(log, Contains(kOk));
  EXPECT_THAT(log, Not(Contains(HasSubstr("Neúspěšně")))) << testing::PrintToString(log);
  const auto all = server.LogLines();
  const std::vector<std::string> later(all.begin() + static_cast<long>(firstRun), all.end());
  EXPECT_EQ(Count(later, "AHEAD "), 0u) << testing::PrintToString(later);
  EXPECT_EQ(Count(later, std::string(c.event) + " "), 0u) << testing::PrintToString(later);
}

INSTANTIATE_TEST_SUITE_P(
    Habits, StrictServers,
    testing::Values(StrictCase{"refuses_early_425_one", {"--refuse-early", "425"}, "REFUSE", 1},
                    StrictCase{"refuses_early_426_one", {"--refuse-early", "426"}, "REFUSE", 1},
                    StrictCase{"refuses_early_425_four", {"--refuse-early", "425"}, "REFUSE", 4},
                    StrictCase{"refuses_early_426_eight", {"--refuse-early", "426"}, "REFUSE", 8},
                    StrictCase{"discards_ahead_one", {"--discard-ahead"}, "DISCARD", 1},
                    StrictCase{"discards_ahead_eight", {"--discard-ahead"}, "DISCARD", 8}),
    [](const testing::TestParamInfo<StrictCase>& info) { return std::string(info.param.name); });

// A server that closes its passive listener as it refuses a STOR into a missing folder, as
// ProFTPD does: the data connection the client makes next is refused, and the refusal's 550,
// which the server did send, must still be read. Then the folder is made on that attempt, the
// second attempt sends the file, and the connection is never taken for broken.
TEST(StrictServer, RefusalThatClosesTheListenerStillCreatesTheFolder) {
  for (int connections : {1, 4}) {
    SCOPED_TRACE(connections);
    FixtureFtpServer server("strict_ftp.py", {"--close-on-refusal"});
    TransferRun f;
    ShortenWaits(f);
    f.Connections = connections;
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      f.PutLocal("data/" + name, Content(i, SizeOf(i)));
      lines.push_back("data\\" + name + ";novy/" + std::to_string(i % 2) + "/" + name + ";");
    }
    f.PutLocal("orders.lst", Join(lines));
    f.RunScript(Settings(server, ""), WithResult({Cmd(13, "Dávka", "orders.lst", "sent.txt")}));
    for (int i = 0; i < 6; ++i)
      EXPECT_TRUE(ReadFileOr(server.Root() / "novy" / std::to_string(i % 2) /
                             ("f" + std::to_string(i) + ".bin")) == Content(i, SizeOf(i)))
          << i;
    EXPECT_EQ(f.Local("sent.txt"), Join(lines));
    const auto log = f.Lines();
    EXPECT_THAT(log, Contains(kOk)) << testing::PrintToString(log);
    // Folders are made only for a 550: the refusal was read although its data connection was not
    // made.
    EXPECT_THAT(log, Contains("Adresar novy\\0\\ byl vytvoren."));
    EXPECT_THAT(log, Contains("Adresar novy\\1\\ byl vytvoren."));
    EXPECT_THAT(log, Not(Contains("3. pokus")));
    EXPECT_THAT(log, Not(Contains("Přerušené spojení bylo navázáno")));
    EXPECT_THAT(f.Ui.Progress, Not(Contains("Přerušeno spojení se serverem")));
  }
}

// ---------------------------------------------------------------------------------------------
// A download that ends short of the size the server announced, with a 226 all the same

// Every attempt is cut short after kSent bytes from where it continued, so neither the
// single download nor the batch line's three attempts ever reach the announced size.
TEST(StrictServer, ADownloadCutShortFailsAndKeepsItsPartForResume) {
  constexpr std::size_t kSize = 300000, kSent = 50000;
  FixtureFtpServer server("strict_ftp.py", {"--short-retr", std::to_string(kSent)});
  server.Put("cenik.bin", Content(1, kSize));
  server.Put("x.bin", Content(2, kSize));
  TransferRun f;
  ShortenWaits(f);
  f.PutLocal("get.lst", "x.bin;data\\x.bin\r\n");
  f.RunScript(Settings(server, ""),
              {Cmd(1, "Stáhni", "cenik.bin", "data\\cenik.bin", true), Cmd(5, "?", "", ""),
               Cmd(6, "-", "", ""), Cmd(15, "Stahování", "get.lst", "got.txt"), Cmd(5, "?", "", ""),
               Cmd(6, "-", "", "")});
  EXPECT_FALSE(f.HomeExists("data/cenik.bin"));
  EXPECT_FALSE(f.HomeExists("data/x.bin"));
  EXPECT_FALSE(f.HomeExists("got.txt"));
  EXPECT_EQ(f.Local("get.lst"), "x.bin;data\\x.bin\r\n");
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains("Nelze dokončit stažení souboru x.bin")) << testing::PrintToString(log);
  EXPECT_THAT(log, Not(Contains(kOk)));
  EXPECT_EQ(Count(log, kFailed), 2u);
  // What came is kept beside the target for the next attempt to continue, and nothing else.
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(f.Home.Path() / "data")) {
    const std::string bytes = ReadFileOr(e.path());
    kept.push_back(e.path().filename().string());
    // A kept part is a beginning of its file and short of its end, whatever attempt left it.
    EXPECT_LT(bytes.size(), kSize) << e.path();
    EXPECT_TRUE(bytes == Content(1, kSize).substr(0, bytes.size()) ||
                bytes == Content(2, kSize).substr(0, bytes.size()))
        << e.path();
  }
  EXPECT_LE(kept.size(), 2u) << testing::PrintToString(kept);
}

// ---------------------------------------------------------------------------------------------
// A line broken as a file starts: the server stops taking data connections (its passive
// listener closes) and resets the control connection at the second STOR.

struct BreakCase {
  const char* name;
  bool passive;
  const char* afterBreak;  // "serve": the server takes logins again; "down": it takes none
  bool autoContinue;
  int connectionTimeout;
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.name;
}

class BrokenLine : public testing::TestWithParam<BreakCase> {};

// Five runs each, as the fault showed in some runs only.
TEST_P(BrokenLine, TakesTheReconnectionPath) {
  const BreakCase& c = GetParam();
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    FixtureFtpServer server("strict_ftp.py",
                            {"--break-at-stor", "2", "--after-break", c.afterBreak});
    server.MakeFolder("prijem");
    TransferRun f;
    ShortenWaits(f);
    f.AutoContinue = c.autoContinue;
    f.ConnectionTimeout = c.connectionTimeout;
    f.Ui.Reply = UiHost::Answer::Cancel;
    const auto lines = UploadList(f, 3, "prijem/");
    f.PutLocal("orders.lst", Join(lines));
    auto settings = Settings(server, "");
    settings.back() = c.passive ? "PasivniMod=1" : "PasivniMod=0";
    f.RunScript(settings, {Cmd(13, "Dávka", "orders.lst", "sent.txt"), Cmd(5, "?", "", ""),
                           Cmd(6, "-", "", ""), Cmd(0, "Po dávce", "", "")});
    ASSERT_EQ(server.Logged("BREAK").size(), 1u);
    const auto log = f.Lines();
    EXPECT_THAT(f.Ui.Progress, Contains("Přerušeno spojení se serverem"))
        << testing::PrintToString(log);
    const bool reconnects = c.autoContinue && std::string(c.afterBreak) == "serve";
    if (reconnects) {
      EXPECT_THAT(log, Contains("Přerušené spojení bylo navázáno"));
      EXPECT_EQ(f.Local("sent.txt"), Join(lines));
      EXPECT_EQ(f.Local("orders.lst"), "");
      EXPECT_THAT(log, Contains(kOk));
    } else if (!c.autoContinue) {
      EXPECT_THAT(f.Ui.Questions, ElementsAre("Spojení se serverem bylo přerušeno. Navázat?"));
      EXPECT_THAT(f.FileLines("sent.txt"), ElementsAre(lines[0], lines[2]));
      EXPECT_THAT(f.FileLines("orders.lst"), ElementsAre(lines[1]));
      EXPECT_THAT(log, Not(Contains("Přerušené spojení bylo navázáno")));
      EXPECT_THAT(log, Contains(kFailed));
    } else {
      // Gone for good: ConnectionTimeout / 6 logins, each after the pause, then the stop.
      const int attempts = c.connectionTimeout / 6;
      for (int j = 1; j <= attempts; ++j)
        EXPECT_EQ(
            Count(log, std::to_string(j) +
                           ". pokus o navázání spojení se serverem neuspěl. Chybové hlášení: "),
            1u)
            << j;
      EXPECT_THAT(log, Contains("Spojení se serverem nelze obnovit, ukoncit."));
      EXPECT_THAT(log, Contains("Přerušeno uživatelem."));
      EXPECT_THAT(log, Not(Contains("== Po dávce")));
      EXPECT_THAT(f.FileLines("sent.txt"), ElementsAre(lines[0]));
      EXPECT_THAT(f.FileLines("orders.lst"), ElementsAre(lines[1], lines[2]));
    }
    if (!reconnects) {
      EXPECT_THAT(log, Not(Contains("2. pokus")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BrokenLine,
    testing::Values(BreakCase{"passive_reconnects", true, "serve", true, 600},
                    BreakCase{"passive_gone_for_good", true, "down", true, 12},
                    BreakCase{"passive_user_cancels", true, "serve", false, 600},
                    BreakCase{"active_reconnects", false, "serve", true, 600},
                    BreakCase{"active_gone_for_good", false, "down", true, 12}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

}  // namespace
