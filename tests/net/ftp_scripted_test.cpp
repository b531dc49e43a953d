// T_FTP against scripted servers (tests/fixtures/scripted_ftp.py) for what real servers do not
// do on demand: odd replies, silence, dropped and reset connections, late replies, a passive
// reply naming another machine. Each test checks the exact commands that reached the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "net/ftp.h"
#include "support/process.h"

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Clock = std::chrono::steady_clock;

// The login every script starts with, and the commands it makes the client send.
const std::string kLogin =
    R"(["send","220 ready"],["cmd","331 password"],["cmd","230 in"],["cmd","250 cwd"],)"
    R"(["cmd","200 type"])";
const std::vector<std::string> kLoginCommands{"USER tranzo", "PASS heslo", "CWD /", "TYPE I"};

class ScriptedFtp {
 public:
  explicit ScriptedFtp(const std::string& steps)
      : process_(
            std::vector<std::string>{kPython, FixturePath("scripted_ftp.py"), "[" + steps + "]"}),
        port_(process_.WaitForPort()) {}
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Every command the server received, once its script has ended; "DATA <n>" lines tell the
  // bytes it received on a data connection.
  std::vector<std::string> Received() {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = process_.ReadLine(std::chrono::seconds(10));
      if (line == "END") return lines;
      if (line.rfind("CMD ", 0) == 0) lines.push_back(line.substr(4));
      if (line.rfind("DATA ", 0) == 0 || line.rfind("ERROR", 0) == 0) lines.push_back(line);
    }
  }

 private:
  ChildProcess process_;
  int port_;
};

class FtpScriptedTest : public ::testing::Test {
 protected:
  void Start(const std::string& steps) {
    server = std::make_unique<ScriptedFtp>(steps);
    ftp.Hostname = server->Address();
    ftp.Username = "tranzo";
    ftp.Password = "heslo";
    // A script that has ended leaves a silent server; no test waits the full idle limit.
    ftp.Limits.DefaultIdleMs = 2000;
    ftp.Limits.UploadReadTimeoutSeconds = 2;
    ftp.OnTrace = [this](const std::string& s, TTraceLevel level) {
      if (getenv("FTP_TRACE")) fprintf(stderr, "%d %s\n", level, s.c_str());
      trace.push_back(std::to_string(level) + " " + s);
    };
  }
  std::vector<std::string> Expected(std::vector<std::string> after) const {
    std::vector<std::string> all = kLoginCommands;
    all.insert(all.end(), after.begin(), after.end());
    return all;
  }
  // The trace as text; without socket events when only the dialogue matters.
  std::string Trace(bool socketEvents = true) const {
    std::string all;
    for (const auto& t : trace)
      if (socketEvents || t[0] != '2') all += t + "\n";
    return all;
  }

  std::unique_ptr<ScriptedFtp> server;
  T_FTP ftp;
  std::vector<std::string> trace;
};

TEST_F(FtpScriptedTest, MultiLineRepliesAreReadToTheirClosingLine) {
  Start(R"(["send","220-Welcome\n  indented\nplain text - with a minus\n230 a code of its own\n)"
        R"(220 ready"],["cmd","331 password"],["cmd","230 in"],["cmd","250 cwd"],)"
        R"(["cmd","200 type"],["cmd","550-No such file\n550 really"],["cmd","200 noop"],)"
        R"(["cmd","221 bye"])");
  ftp.Login();
  try {
    ftp.Delete("x");
    FAIL();
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code, 550);
    EXPECT_STREQ(e.what(), "No such file");
  }
  ftp.Noop();
  EXPECT_EQ(ftp.ReplyCode, 200);
  ftp.Logout();
  EXPECT_THAT(Trace(false), HasSubstr("1 220-Welcome\n1   indented\n1 plain text - with a minus\n"
                                      "1 230 a code of its own\n1 220 ready\n0 USER tranzo\n"));
  EXPECT_EQ(server->Received(), Expected({"DELE x", "NOOP", "QUIT"}));
}

TEST_F(FtpScriptedTest, ServerClosingTheControlConnectionGives999) {
  Start(R"(["send","220 ready"],["cmd",""],["close"])");
  try {
    ftp.Login();
    FAIL();
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code, 999);
    EXPECT_STREQ(e.what(), "Neznámá chyba FTP protokolu.");
  }
  EXPECT_EQ(ftp.ReplyCode, 999);
  EXPECT_FALSE(ftp.Connected);
  EXPECT_EQ(ftp.ControlSocket, -1);
  EXPECT_EQ(server->Received(), std::vector<std::string>{"USER tranzo"});
}

TEST_F(FtpScriptedTest, SilentServerRunsIntoTheIdleLimit) {
  Start(R"(["silent"])");
  ftp.ReadTimeout = 1;
  auto start = Clock::now();
  try {
    ftp.Login();
    FAIL();
  } catch (const ETCPIPTimeout& e) {
    EXPECT_THAT(e.what(), StartsWith("Vypršel timeout při čtení. Nelze přijímat data ze zásuvky "));
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(ftp.Connected);
  EXPECT_THAT(Trace(), HasSubstr("timeout pri cekani na vstupni data. Pocet pruchodu = "));
}

TEST_F(FtpScriptedTest, KonecEndsAWaitForAReplyQuietly) {
  Start(kLogin + R"(,["silent"])");
  ftp.Login();
  auto start = Clock::now();
  ftp.Pump = [&] {
    if (Clock::now() - start > std::chrono::milliseconds(200)) ftp.Konec = true;
  };
  // The read ends without data and without a time-out of its own; the reply is unreadable.
  try {
    ftp.Noop();
    FAIL();
  } catch (const EProtocolError& e) {
    EXPECT_EQ(e.Code, 999);
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_THAT(Trace(), HasSubstr("tcpip.read_var -> ukonceno cteni prikazem Konec"));
}

const std::string kDownload = R"(,["cmd","213 100000"],["pasv","127,0,0,1"],["cmd","150 sending"])";

TEST_F(FtpScriptedTest, ResetDuringADownloadIsAConnectionError) {
  Start(kLogin + kDownload + R"(,["data_reset",50000],["silent"])");
  ftp.URI = "f.bin";
  try {
    ftp.Action();
    FAIL();
  } catch (const EConnectionError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Spojení bylo přerušeno serverem."));
  }
  EXPECT_FALSE(ftp.Connected);
}

// A transfer broken off by a lost connection leaves nothing behind that refuses the next one:
// the next Action logs in anew and transfers.
TEST_F(FtpScriptedTest, AfterAResetTheNextActionLogsInAgain) {
  Start(kLogin + kDownload + R"(,["data_reset",50000],["reset"],["accept"],)" + kLogin +
        R"(,["cmd","213 3"],["pasv","127,0,0,1"],["cmd","150 sending"],)"
        R"(["data_send",3,"abc"],["send","226 done"],["cmd","225 no transfer"],)"
        R"(["cmd","221 bye"])");
  ftp.URI = "f.bin";
  EXPECT_THROW(ftp.Action(), EConnectionError);
  EXPECT_FALSE(ftp.Connected);
  ftp.Action();
  EXPECT_EQ(ftp.Stream.Bytes(), "abc");
  ftp.Logout();
  EXPECT_EQ(server->Received(),
            Expected({"SIZE f.bin", "PASV", "RETR f.bin", "USER tranzo", "PASS heslo", "CWD /",
                      "TYPE I", "SIZE f.bin", "PASV", "RETR f.bin", "ABOR", "QUIT"}));
}

// The announced size only reserves room: a size no machine can hold, or one far above what
// comes, still gives exactly the bytes sent.
TEST_F(FtpScriptedTest, AnnouncedSizeBeyondTheDataGivesTheDataSent) {
  for (const char* size : {"9000000000000000", "1000000000"}) {
    SCOPED_TRACE(size);
    Start(kLogin + R"(,["cmd","213 )" + size +
          R"("],["pasv","127,0,0,1"],["cmd","150 sending"],)"
          R"(["data_send",3,"abc"],["send","226 done"],["cmd","225 no transfer"],)"
          R"(["cmd","221 bye"])");
    ftp.URI = "f.bin";
    ftp.Action();
    EXPECT_EQ(ftp.Stream.Bytes(), "abc");
    ftp.Logout();
  }
}

// A connection that no longer answers is closed and a new one opened before the transfer.
TEST_F(FtpScriptedTest, ActionOnADeadConnectionLogsInAgain) {
  Start(kLogin + R"(,["cmd",""],["close"],["accept"],)" + kLogin +
        R"(,["cmd","213 3"],["pasv","127,0,0,1"],["cmd","150 sending"],)"
        R"(["data_send",3,"xyz"],["send","226 done"],["cmd","225 no transfer"],)"
        R"(["cmd","221 bye"])");
  ftp.Login();
  ftp.URI = "f.bin";
  ftp.Action();
  EXPECT_EQ(ftp.Stream.Bytes(), "xyz");
  ftp.Logout();
  auto received = server->Received();
  ASSERT_GT(received.size(), 5u);
  EXPECT_EQ(received[4], "NOOP");
  EXPECT_EQ(received[5], "USER tranzo");
}

TEST_F(FtpScriptedTest, ResetOfTheControlConnectionIsAConnectionError) {
  Start(kLogin + R"(,["cmd",""],["reset"])");
  ftp.Login();
  EXPECT_THROW(ftp.Noop(), EConnectionError);
  EXPECT_FALSE(ftp.Connected);
}

TEST_F(FtpScriptedTest, PassiveReplyNamingAnotherAddressIsRedirectedToTheServer) {
  Start(kLogin + R"(,["cmd","213 10"],["pasv","127,0,0,2"],["cmd","150 sending"],)"
                 R"(["data_send",10,"0123456789"],["send","226 done"],)"
                 R"(["cmd","426 aborted\n226 abor ok"],["cmd","221 bye"])");
  ftp.URI = "f.bin";
  ftp.Action();
  EXPECT_EQ(ftp.Stream.Bytes(), "0123456789");
  EXPECT_FALSE(ftp.Busy);  // the 426 to ABOR was followed by its own reply
  ftp.Logout();
  EXPECT_THAT(Trace(), HasSubstr("PASV odpoved uvadi adresu 127.0.0.2, datove spojeni jde na "
                                 "adresu serveru 127.0.0.1"));
  EXPECT_EQ(server->Received(), Expected({"SIZE f.bin", "PASV", "RETR f.bin", "ABOR", "QUIT"}));
}

// No data connection is opened on a refused or unreadable passive reply; the error says why.
TEST_F(FtpScriptedTest, PassiveRepliesOtherThanAnAddressFail) {
  Start(kLogin + R"(,["cmd","213 3"],["cmd","200 not passive"],["cmd","200 noop"],["cmd","213 3"],)"
                 R"x(["cmd","227 Entering Passive Mode (127,0,0,1,300,1)"],["cmd","221 bye"])x");
  ftp.URI = "f.bin";
  for (const char* expected : {"not passive", "Entering Passive Mode (127,0,0,1,300,1)"}) {
    try {
      ftp.Action();
      FAIL();
    } catch (const EProtocolError& e) {
      EXPECT_STREQ(e.what(), expected);
    }
    EXPECT_EQ(ftp.DataSocket, -1);
    EXPECT_FALSE(ftp.Busy);
  }
  ftp.Logout();
  EXPECT_EQ(server->Received(),
            Expected({"SIZE f.bin", "PASV", "NOOP", "SIZE f.bin", "PASV", "QUIT"}));
}

struct LateReplyCase {
  const char* name;
  bool cekat;             // CekatNaSocket during the upload
  const char* afterData;  // what the server sends after it received the file
  int lateReplyMs;        // Limits.LateReplyMs
  int expectCode;         // 226, or the code of the error raised
};
void PrintTo(const LateReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpLateReplyTest : public FtpScriptedTest,
                         public ::testing::WithParamInterface<LateReplyCase> {};

// The final reply of an upload may come after the data connection closed; nothing readable in
// that time is read again, up to the limit.
TEST_P(FtpLateReplyTest, FinalUploadReply) {
  const auto& c = GetParam();
  Start(kLogin + R"(,["pasv","127,0,0,1"],["cmd","150 go"],["data_recv"],)" + c.afterData +
        R"(,["cmd","221 bye"])");
  ftp.Limits.LateReplyMs = c.lateReplyMs;
  ftp.URI = "up.bin";
  ftp.Mode = tftp_upload;
  ftp.Stream.SetBytes(std::string(70000, 'u'));
  ftp.OnBeforeSend = [&](T_FTP& f) { f.CekatNaSocket = c.cekat; };
  bool completed = false;
  ftp.OnActionComplete = [&](T_FTP&, t_ftp_mode) { completed = true; };
  int code = 0;
  try {
    ftp.Action();
    code = ftp.ReplyCode;
  } catch (const EProtocolError& e) {
    code = e.Code;
  }
  EXPECT_EQ(code, c.expectCode);
  EXPECT_EQ(completed, c.expectCode == 226);
  EXPECT_FALSE(ftp.Busy);
  ftp.CekatNaSocket = true;
  ftp.Logout();
  EXPECT_EQ(server->Received(), Expected({"PASV", "STOR up.bin", "DATA 70000", "QUIT"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpLateReplyTest,
    ::testing::Values(LateReplyCase{"WaitingReadSeesALateReply", true,
                                    R"(["sleep",0.5],["send","226 stored"])", 30000, 226},
                      LateReplyCase{"PollingReadRetriesUntilItComes", false,
                                    R"(["sleep",0.5],["send","226 stored"])", 30000, 226},
                      LateReplyCase{"GarbageIsReadAgain", true, R"(["send","?!\n226 stored"])",
                                    30000, 226},
                      LateReplyCase{"NoReplyWithinTheLimit", false, R"(["sleep",0.1])", 300, 999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpScriptedTest, KonecDuringASendStopsTheUpload) {
  Start(kLogin + R"(,["pasv","127,0,0,1"],["cmd","150 go"],["data_stall"],["silent"])");
  ftp.URI = "up.bin";
  ftp.Mode = tftp_upload;
  ftp.Stream.SetBytes(std::string(32 << 20, 'u'));
  Clock::time_point start;
  ftp.OnBeforeSend = [&](T_FTP&) { start = Clock::now(); };
  ftp.Pump = [&] {
    if (ftp.Busy && Clock::now() - start > std::chrono::milliseconds(300)) ftp.Konec = true;
  };
  try {
    ftp.Action();
    FAIL();
  } catch (const ETcpIpError& e) {
    EXPECT_STREQ(e.what(), "Přerušeno uživatelem");
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(ftp.Busy);
  EXPECT_EQ(ftp.DataSocket, -1);
}

}  // namespace
