// Batches by list over several connections at once, against the real servers: every line ends
// as it would on one connection, the done file and the list keep the list's order, each line's
// block of the log stays together, and a stop, a cut connection or a server taking no more
// connections loses no line (a crash: batch_transfer_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "support/fixture_ftp.h"
#include "support/ftp_daemons.h"
#include "support/tcp_relay.h"
#include "transfer_run.h"

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::FtpDaemon;
using testing_support::FtpDaemonKind;
using testing_support::FtpDaemonOptions;
using testing_support::FtpDaemonUnavailable;
using testing_support::FtpPeer;
using testing_support::FtpServer;
using transfer_test::Cmd;
using transfer_test::kFailed;
using transfer_test::kOk;
using transfer_test::LogWatch;
using transfer_test::Settings;
using transfer_test::TransferRun;
using transfer_test::WithResult;

namespace {

constexpr int kConnections = 4;

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string Upload(const std::string& list, const std::string& done) {
  return Cmd(13, "Dávka", list, done);
}
std::string Download(const std::string& list, const std::string& done) {
  return Cmd(15, "Stahování", list, done);
}

std::string Content(int i) {
  return std::string(3000 + 101 * i, static_cast<char>('a' + i % 26));
}

std::unique_ptr<FtpPeer> StartPeer(const std::string& name, FtpDaemonOptions options = {}) {
  if (name == "pyftpdlib") return std::make_unique<FtpServer>();
  if (name == "twisted")
    return std::make_unique<testing_support::FixtureFtpServer>("twisted_ftp.py");
  const FtpDaemonKind kind = name == "vsftpd"    ? FtpDaemonKind::Vsftpd
                             : name == "proftpd" ? FtpDaemonKind::Proftpd
                                                 : FtpDaemonKind::PureFtpd;
  return std::make_unique<FtpDaemon>(kind, std::move(options));
}

// Each "n. soubor" line is followed by the "Zdroj" line of line n: no block mixed with another.
void ExpectBlocksTogether(const std::vector<std::string>& log,
                          const std::vector<std::string>& sources) {
  int blocks = 0;
  for (std::size_t k = 0; k + 1 < log.size(); ++k) {
    const auto dot = log[k].find(". soubor");
    if (dot == std::string::npos || dot + 8 != log[k].size()) continue;
    const int n = std::stoi(log[k]);
    if (log[k + 1] == "Přerušeno uživatelem.") continue;
    ++blocks;
    ASSERT_LE(n, static_cast<int>(sources.size()));
    EXPECT_EQ(log[k + 1], "Zdroj : " + sources[static_cast<std::size_t>(n - 1)]) << n;
    for (std::size_t j = k + 2; j < log.size() && log[j].find(". soubor") == std::string::npos; ++j)
      EXPECT_EQ(log[j].rfind("Zdroj : ", 0), std::string::npos) << log[j];
  }
  EXPECT_GT(blocks, 0);
}

std::vector<std::string> SourcesOf(const std::vector<std::string>& lines) {
  std::vector<std::string> sources;
  for (const auto& l : lines) sources.push_back(l.substr(0, l.find(';')));
  return sources;
}

class BatchConnections : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    try {
      server_ = StartPeer(GetParam());
    } catch (const FtpDaemonUnavailable& e) {
      GTEST_SKIP() << e.what();
    }
  }
  const FtpPeer& Server() const { return *server_; }

 private:
  std::unique_ptr<FtpPeer> server_;
};

// Twelve lines, one with a missing source and one into a folder the server cannot create (a
// file stands in its place); the rest arrive once, into folders the connections create.
TEST_P(BatchConnections, UploadWithFailingLines) {
  Server().Put("stoji.txt", "soubor, ne slozka");
  TransferRun f;
  f.Connections = kConnections;
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    if (i != 4) f.PutLocal("data/" + name, Content(i));
    const std::string folder = i == 7 ? "stoji.txt/" : "nova/" + std::to_string(i % 3) + "/";
    lines.push_back("data\\" + name + ";" + folder + name + ";" + (i % 2 ? "SMAZAT=1" : ""));
  }
  f.PutLocal("orders.lst", Join(lines));
  f.RunScript(Settings(Server(), ""), WithResult({Upload("orders.lst", "sent.txt")}));

  std::vector<std::string> sent, left;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    const bool fails = i == 4 || i == 7;
    (fails ? left : sent).push_back(lines[static_cast<std::size_t>(i)]);
    if (fails) continue;
    EXPECT_EQ(testing_support::ReadFileOr(Server().Root() / "nova" / std::to_string(i % 3) / name),
              Content(i))
        << name;
    EXPECT_EQ(f.HomeExists("data/" + name), i % 2 == 0) << name;
  }
  EXPECT_EQ(f.Local("sent.txt"), Join(sent));
  EXPECT_EQ(f.Local("orders.lst"), Join(left));
  EXPECT_TRUE(f.HomeExists("data/f7.txt"));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(kFailed));
  EXPECT_THAT(
      log, Contains(AllOf(HasSubstr("Chyba při otevírání lokálního souboru"), HasSubstr("f4.txt"))))
      << testing::PrintToString(log);
  ExpectBlocksTogether(log, SourcesOf(lines));
}

// How many of the lines asked their first questions (the passive command first) while the
// line before awaited its final reply: the reply read next after them is a 226.
int LinesAskedAhead(const std::vector<std::string>& trace) {
  int ahead = 0;
  for (std::size_t k = 0; k < trace.size(); ++k) {
    if (trace[k] != "0 PASV") continue;
    auto reply = std::find_if(trace.begin() + static_cast<long>(k), trace.end(),
                              [](const std::string& t) { return t.rfind("1 ", 0) == 0; });
    if (reply != trace.end() && reply->rfind("1 226", 0) == 0) ++ahead;
  }
  return ahead;
}

// A file missing in the middle of the list: its refusal comes in its own turn (on one
// connection its questions went before the line before had its final reply), its line stays in
// the list, and every other line arrives at its first attempt.
TEST_P(BatchConnections, DownloadWithAMissingFile) {
  for (const int connections : {1, kConnections}) {
    SCOPED_TRACE(connections);
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i) {
      const std::string name = "g" + std::to_string(i) + ".txt";
      if (i != 3) Server().Put(name, Content(i));
      lines.push_back(name + ";data\\" + name);
    }
    TransferRun f;
    f.Connections = connections;
    f.Ftp.Limits.AheadMinRoundTripMs = 0;  // loopback: no distance, yet every rule the same
    std::vector<std::string> trace;
    f.Ftp.Events.OnTrace = [&trace](const std::string& text, int level) {
      if (level <= 1) trace.push_back(std::to_string(level) + " " + text);
    };
    f.PutLocal("get.lst", Join(lines));
    f.RunScript(Settings(Server(), ""), WithResult({Download("get.lst", "got.txt")}));

    std::vector<std::string> got;
    for (int i = 0; i < 10; ++i) {
      if (i == 3) continue;
      got.push_back(lines[static_cast<std::size_t>(i)]);
      EXPECT_EQ(f.Local("data/g" + std::to_string(i) + ".txt"), Content(i)) << i;
    }
    EXPECT_FALSE(f.HomeExists("data/g3.txt"));
    EXPECT_EQ(f.Local("got.txt"), Join(got));
    EXPECT_EQ(f.Local("get.lst"), Join({lines[3]}));
    const auto log = f.Lines();
    EXPECT_THAT(log, Contains("Nelze dokončit stažení souboru g3.txt"));
    EXPECT_THAT(log, Contains(kOk));
    EXPECT_EQ(std::count(log.begin(), log.end(), "2. pokus"), 1) << testing::PrintToString(log);
    ExpectBlocksTogether(log, SourcesOf(lines));
    if (connections == 1) {
      EXPECT_GE(LinesAskedAhead(trace), 8) << testing::PrintToString(trace);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllServers, BatchConnections,
                         testing::Values("pyftpdlib", "vsftpd", "proftpd", "pureftpd", "twisted"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// Lines a.txt ... in data\ and the upload list naming them.
std::vector<std::string> LocalFiles(TransferRun& f, int count, const std::string& suffix = "") {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
    f.PutLocal("data/" + name, Content(i));
    lines.push_back("data\\" + name + ";prijem/" + name + ";" + suffix);
  }
  return lines;
}

std::vector<std::string> FileLines(const TransferRun& f, const std::string& name) {
  return f.FileLines(name);
}

// A line on another server names its own: nothing of it is asked ahead of the server of the
// line before, which would answer for a file it does not hold. Each line's questions go to its
// own server, once.
TEST(BatchConnectionsPool, NothingIsAskedAheadOfAnotherServer) {
  FtpServer first, second;
  first.Put("a.txt", Content(0));
  second.Put("b.txt", Content(1));
  first.Put("c.txt", Content(2));
  const std::vector<std::string> lines{"a.txt;data\\a.txt",
                                       "ftp://" + second.User() + ":" + second.Password() + "@" +
                                           second.Address() + "/b.txt;data\\b.txt",
                                       "c.txt;data\\c.txt"};
  TransferRun f;
  f.Ftp.Limits.AheadMinRoundTripMs = 0;
  std::vector<std::string> sent;
  f.Ftp.Events.OnTrace = [&sent](const std::string& text, int level) {
    if (level == 0) sent.push_back(text);
  };
  f.PutLocal("get.lst", Join(lines));
  f.RunScript(Settings(first, ""), WithResult({Download("get.lst", "got.txt")}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(f.Local("data/" + std::string(1, static_cast<char>('a' + i)) + ".txt"), Content(i))
        << i;
  EXPECT_EQ(f.Local("got.txt"), Join(lines));
  for (const char* question : {"SIZE a.txt", "SIZE /b.txt", "SIZE c.txt"})
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string(question)), 1)
        << question << testing::PrintToString(sent);
  EXPECT_THAT(f.Lines(), Not(Contains(HasSubstr("Neúspěšně"))));
}

// vsftpd takes two connections from this address: the other two are refused with 421, and
// their lines go to the two that were let in; none fails.
TEST(BatchConnectionsPool, ServerRefusingExtraConnectionsShrinksThePool) {
  std::unique_ptr<FtpPeer> server;
  try {
    server = StartPeer("vsftpd", {{"max_per_ip=2"}});
  } catch (const FtpDaemonUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  server->MakeFolder("prijem");
  TransferRun f;
  f.Connections = kConnections;
  const auto lines = LocalFiles(f, 10);
  f.PutLocal("orders.lst", Join(lines));
  f.RunScript(Settings(*server, ""), WithResult({Upload("orders.lst", "sent.txt")}));

  EXPECT_EQ(f.Local("sent.txt"), Join(lines));
  EXPECT_EQ(f.Local("orders.lst"), "");
  for (int i = 0; i < 10; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + ".txt";
    EXPECT_EQ(testing_support::ReadFileOr(server->Root() / "prijem" / name), Content(i)) << name;
  }
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(kOk));
  EXPECT_THAT(log, Not(Contains(testing::HasSubstr("Neúspěšně"))));
}

// The relay cuts every connection it carries when the second STOR passes. With AutoContinue
// each connection logs in again and its line is sent once; without it the user is asked once
// for the batch, and the cancel leaves the broken lines in the list and fails no other.
TEST(BatchConnectionsPool, CutConnectionsAreRestoredOrLeftAfterOneQuestion) {
  for (bool autoContinue : {true, false}) {
    SCOPED_TRACE(autoContinue);
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    const testing_support::TcpRelay relay(server.Port(), {"--cut-on", "STOR", "--cut-count", "2"});
    TransferRun f;
    f.Connections = kConnections;
    f.AutoContinue = autoContinue;
    f.Ui.Reply = UiHost::Answer::Cancel;
    const auto lines = LocalFiles(f, 8);
    f.PutLocal("orders.lst", Join(lines));
    auto settings = Settings(server, "");
    settings[0] = "FTPServer=" + relay.Address();
    f.RunScript(settings, WithResult({Upload("orders.lst", "sent.txt")}));

    transfer_test::ExpectEachLineListedOnce(f, "orders.lst", "sent.txt", lines,
                                            server.Root() / "prijem");
    const auto log = f.Lines();
    EXPECT_THAT(f.Ui.Progress, Contains("Přerušeno spojení se serverem"));
    ExpectBlocksTogether(log, SourcesOf(lines));
    if (autoContinue) {
      EXPECT_EQ(f.Local("sent.txt"), Join(lines));
      EXPECT_THAT(log, Contains("Přerušené spojení bylo navázáno"));
      EXPECT_THAT(log, Contains(kOk));
      EXPECT_THAT(f.Ui.Questions, testing::IsEmpty());
    } else {
      EXPECT_THAT(f.Ui.Questions,
                  testing::ElementsAre("Spojení se serverem bylo přerušeno. Navázat?"));
      EXPECT_THAT(log, Not(Contains("Přerušené spojení bylo navázáno")));
      const auto left = FileLines(f, "orders.lst");
      EXPECT_GE(left.size(), 1u);
      EXPECT_LE(left.size(), static_cast<std::size_t>(kConnections));
    }
  }
}

// The bytes of the files in flight are shown added up: a report that names one file never
// shows more than that file's bytes, and a sum is named after the count of its files.
TEST(BatchConnectionsPool, ProgressOfSeveralFilesIsNamedAfterTheirCount) {
  FtpServer server;
  std::filesystem::create_directory(server.Root() / "prijem");
  TransferRun f;
  f.Connections = kConnections;
  std::vector<std::string> lines;
  std::map<std::string, long long> sizes;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "v" + std::to_string(i) + ".bin";
    sizes["prijem/" + name] = 1500000 + 1000 * i;
    f.PutLocal("data/" + name, std::string(static_cast<std::size_t>(sizes["prijem/" + name]), 'x'));
    lines.push_back("data\\" + name + ";prijem/" + name + ";");
  }
  f.PutLocal("orders.lst", Join(lines));
  std::vector<std::string> wrong;
  int sums = 0;
  f.Watcher.OnProgress = [&](TProgressKind kind, long long value, const std::string& name, bool) {
    if (kind != TProgressKind::Upload) return;
    const auto file = sizes.find(name);
    if (file == sizes.end()) {
      const bool count = name == "2 soubory" || name == "3 soubory" || name == "4 soubory";
      if (!count) wrong.push_back(name);
      sums += count;
    } else if (value > file->second) {
      wrong.push_back(name + " " + std::to_string(value));
    }
  };
  f.RunScript(Settings(server, ""), WithResult({Upload("orders.lst", "sent.txt")}));

  EXPECT_EQ(f.Local("sent.txt"), Join(lines));
  EXPECT_THAT(wrong, testing::IsEmpty());
  EXPECT_GT(sums, 0) << "no two files were ever in flight at once";
}

// Wherever the user stops, every line is in the list or in the done file, never both, never
// neither; every done line's file is on the server; no line starts after the stop.
TEST(BatchConnectionsPool, StopLosesNoLine) {
  for (int stopAfter : {1, 3, 6}) {
    SCOPED_TRACE(stopAfter);
    FtpServer server;
    std::filesystem::create_directory(server.Root() / "prijem");
    TransferRun f;
    f.Connections = kConnections;
    const auto lines = LocalFiles(f, 12);
    f.PutLocal("orders.lst", Join(lines));
    int ended = 0;
    LogWatch watch([&](const std::string& l) {
      if (l.starts_with("Úspěšně dokončil") && ++ended == stopAfter) f.Interp.RequestStop(true);
    });
    f.Log.Lines = &watch;
    f.RunScript(Settings(server, ""), {Upload("orders.lst", "sent.txt")});
    f.Log.Lines = nullptr;

    transfer_test::ExpectEachLineListedOnce(f, "orders.lst", "sent.txt", lines,
                                            server.Root() / "prijem");
    const auto done = FileLines(f, "sent.txt");
    // At most the lines in flight on the other connections when the stop came end after it:
    // the connection whose line's end asked for the stop takes no other.
    EXPECT_LE(static_cast<int>(done.size()), stopAfter + kConnections - 1);
    EXPECT_THAT(f.Lines(), Contains("Přerušeno uživatelem."));
  }
}

// The control connection cut as the next line's questions go ahead of the line's final reply:
// the replies still owed (those questions', and the final reply when it had not come through
// yet) are lost with it; the line that awaited one is tried again over a new login and asks
// afresh. Every file arrives, the done file keeps the list's order, one line needed a retry.
TEST(BatchConnectionsPool, ConnectionCutWithTheNextQuestionsOwed) {
  FtpServer server;
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "k" + std::to_string(i) + ".txt";
    server.Put(name, Content(i));
    lines.push_back(name + ";data\\" + name);
  }
  // The second SIZE is line 2's, sent before line 1's 226 was read.
  const testing_support::TcpRelay relay(server.Port(), {"--cut-on", "SIZE", "--cut-count", "2"});
  TransferRun f;
  f.Ftp.Limits.AheadMinRoundTripMs = 0;
  f.PutLocal("get.lst", Join(lines));
  auto settings = Settings(server, "");
  settings[0] = "FTPServer=" + relay.Address();
  f.RunScript(settings, WithResult({Download("get.lst", "got.txt")}));

  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(f.Local("data/k" + std::to_string(i) + ".txt"), Content(i)) << i;
  EXPECT_EQ(f.Local("got.txt"), Join(lines));
  const auto log = f.Lines();
  EXPECT_THAT(log, Contains(kOk));
  EXPECT_EQ(std::count(log.begin(), log.end(), "2. pokus"), 1) << testing::PrintToString(log);
  EXPECT_THAT(log, Not(Contains("3. pokus")));
}

// A stop in a parallel download: a connection may have reserved its next line (and asked its
// questions ahead); that line, never started, stays in the list with every other line that did
// not arrive, and no line is in both files.
TEST(BatchConnectionsPool, StopInADownloadKeepsEveryLineNotArrived) {
  for (int stopAfter : {1, 5}) {
    SCOPED_TRACE(stopAfter);
    FtpServer server;
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
      const std::string name = "s" + std::to_string(i) + ".txt";
      server.Put(name, Content(i));
      lines.push_back(name + ";data\\" + name);
    }
    TransferRun f;
    f.Connections = kConnections;
    f.Ftp.Limits.AheadMinRoundTripMs = 0;
    f.PutLocal("get.lst", Join(lines));
    int ended = 0;
    LogWatch watch([&](const std::string& l) {
      if (l.starts_with("Úspěšně dokončil") && ++ended == stopAfter) f.Interp.RequestStop(true);
    });
    f.Log.Lines = &watch;
    f.RunScript(Settings(server, ""), {Download("get.lst", "got.txt")});
    f.Log.Lines = nullptr;

    const auto got = FileLines(f, "got.txt");
    const auto left = FileLines(f, "get.lst");
    EXPECT_EQ(got.size() + left.size(), lines.size());
    for (const auto& line : lines) {
      const bool done = std::find(got.begin(), got.end(), line) != got.end();
      const bool kept = std::find(left.begin(), left.end(), line) != left.end();
      EXPECT_NE(done, kept) << line;
      const std::string name = line.substr(0, line.find(';'));
      if (done) {
        EXPECT_EQ(f.Local("data/" + name), Content(std::stoi(name.substr(1)))) << line;
      }
    }
    EXPECT_LE(static_cast<int>(got.size()), stopAfter + kConnections - 1);
    EXPECT_THAT(f.Lines(), Contains("Přerušeno uživatelem."));
  }
}

}  // namespace
