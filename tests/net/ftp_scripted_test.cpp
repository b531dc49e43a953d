// T_FTP against scripted servers (tests/fixtures/scripted_ftp.py) for what real servers do not
// do on demand: odd replies, silence, dropped and reset connections, late replies, a passive
// reply naming another machine. Each test whose script runs to its end checks that exactly the
// commands it scripts reached the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "net/ftp.h"
#include "support/expect_error.h"
#include "support/ftp_script.h"
#include "support/process.h"
#include "support/tls_certs.h"

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Clock = std::chrono::steady_clock;

// The login every script starts with.
FtpScript LoggedIn() {
  return FtpScript()
      .Send("220 ready")
      .Expect("USER tranzo", "331 password")
      .Expect("PASS heslo", "230 in")
      .Expect("CWD /", "250 cwd")
      .Expect("TYPE I", "200 type");
}

// A download of f.bin announced as 100000 bytes, up to the start of its data. The passive
// command goes ahead of SIZE, so that its reply starts a segment of its own.
FtpScript DownloadStarts() {
  return FtpScript()
      .ExpectPasv()
      .Expect("SIZE f.bin", "213 100000")
      .Expect("RETR f.bin", "150 sending");
}

// A download of f.bin announced as `size` that sends `data`, and the end of the session.
FtpScript DownloadAndQuit(const std::string& size, const std::string& data) {
  return FtpScript()
      .ExpectPasv()
      .Expect("SIZE f.bin", "213 " + size)
      .Expect("RETR f.bin", "150 sending")
      .SendData(static_cast<int>(data.size()), data)
      .Send("226 done")
      .Expect("QUIT", "221 bye");
}

class ScriptedFtp {
 public:
  explicit ScriptedFtp(const FtpScript& script)
      : process_(std::vector<std::string>{kPython, FixturePath("scripted_ftp.py"), script.Json()}),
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
  void Start(const FtpScript& steps) {
    script = steps;
    server = std::make_unique<ScriptedFtp>(script);
    ftp.Peer.Hostname = server->Address();
    ftp.Account.Username = "tranzo";
    ftp.Account.Password = "heslo";
    // A script that has ended leaves a silent server; no test waits the full idle limit.
    ftp.Limits.DefaultIdleMs = 2000;
    ftp.Limits.UploadIdleSeconds = 2;
    ftp.Events.OnTrace = [this](const std::string& s, TTraceLevel level) {
      if (getenv("FTP_TRACE")) fprintf(stderr, "%d %s\n", level, s.c_str());
      trace.push_back(std::to_string(level) + " " + s);
    };
  }
  // The trace as text; without socket events when only the dialogue matters.
  std::string Trace(bool socketEvents = true) const {
    std::string all;
    for (const auto& t : trace)
      if (socketEvents || t[0] != '2') all += t + "\n";
    return all;
  }

  FtpScript script;
  std::unique_ptr<ScriptedFtp> server;
  T_FTP ftp;
  std::vector<std::string> trace;
};

TEST_F(FtpScriptedTest, MultiLineRepliesAreReadToTheirClosingLine) {
  Start(FtpScript()
            .Send("220-Welcome\n  indented\nplain text - with a minus\n230 a code of its own\n"
                  "220 ready")
            .Expect("USER tranzo", "331 password")
            .Expect("PASS heslo", "230 in")
            .Expect("CWD /", "250 cwd")
            .Expect("TYPE I", "200 type")
            .Expect("DELE x", "550-No such file\n550 really")
            .Expect("NOOP", "200 noop")
            .Expect("QUIT", "221 bye"));
  ftp.Login();
  ExpectError<EProtocolError>([&] { ftp.Delete("x"); }, 550, "No such file");
  ftp.Noop();
  EXPECT_EQ(ftp.Last.ReplyCode, 200);
  ftp.Logout();
  EXPECT_THAT(Trace(false), HasSubstr("1 220-Welcome\n1   indented\n1 plain text - with a minus\n"
                                      "1 230 a code of its own\n1 220 ready\n0 USER tranzo\n"));
  EXPECT_EQ(server->Received(), script.Commands());
}

TEST_F(FtpScriptedTest, ServerClosingTheControlConnectionGives999) {
  Start(FtpScript().Send("220 ready").Expect("USER tranzo").Close());
  ExpectError<EProtocolError>([&] { ftp.Login(); }, 999, "Neznámá chyba FTP protokolu.");
  EXPECT_EQ(ftp.Last.ReplyCode, 999);
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_EQ(ftp.Connection.Socket, -1);
  EXPECT_EQ(server->Received(), script.Commands());
}

TEST_F(FtpScriptedTest, SilentServerRunsIntoTheIdleLimit) {
  Start(FtpScript().Silent());
  ftp.Reading.ReadTimeout = 1;
  auto start = Clock::now();
  ExpectError<ETCPIPTimeout>(
      [&] { ftp.Login(); },
      StartsWith("Vypršel timeout při čtení. Nelze přijímat data ze zásuvky "));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_THAT(Trace(), HasSubstr("timeout pri cekani na vstupni data. Pocet pruchodu = "));
}

TEST_F(FtpScriptedTest, KonecEndsAWaitForAReplyQuietly) {
  Start(LoggedIn().Silent());
  ftp.Login();
  auto start = Clock::now();
  ftp.Events.Pump = [&] {
    if (Clock::now() - start > std::chrono::milliseconds(200)) ftp.Konec = true;
  };
  // The read ends without data and without a time-out of its own; the reply is unreadable.
  ExpectError<EProtocolError>([&] { ftp.Noop(); }, 999);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_THAT(Trace(), HasSubstr("tcpip.read_var -> ukonceno cteni prikazem Konec"));
}

TEST_F(FtpScriptedTest, ResetDuringADownloadIsAConnectionError) {
  Start(LoggedIn().Then(DownloadStarts()).ResetData(50000).Silent());
  ftp.Request.URI = "f.bin";
  ExpectError<EConnectionError>([&] { ftp.Action(); },
                                HasSubstr("Spojení bylo přerušeno serverem."));
  EXPECT_FALSE(ftp.Connection.Connected);
}

// A transfer broken off by a lost connection leaves nothing behind that refuses the next one:
// the next Action logs in anew and transfers.
TEST_F(FtpScriptedTest, AfterAResetTheNextActionLogsInAgain) {
  Start(LoggedIn()
            .Then(DownloadStarts())
            .ResetData(50000)
            .Reset()
            .Accept()
            .Then(LoggedIn())
            .Then(DownloadAndQuit("3", "abc")));
  ftp.Request.URI = "f.bin";
  EXPECT_THROW(ftp.Action(), EConnectionError);
  EXPECT_FALSE(ftp.Connection.Connected);
  ftp.Action();
  EXPECT_EQ(ftp.Stream.Bytes(), "abc");
  ftp.Logout();
  EXPECT_EQ(server->Received(), script.Commands());
}

// A download is whole or it fails: data that end before the size SIZE announced, or (without
// SIZE) before the size the transfer's 150 reply announced, fail it although the server says
// 226, and nothing is reported complete. The announced size only reserves room: one no machine
// can hold costs nothing. The connection stays in step either way.
TEST_F(FtpScriptedTest, ADownloadEndingBeforeItsAnnouncedSizeFails) {
  const struct {
    const char* size;     // SIZE's reply
    const char* started;  // RETR's reply
    const char* failure;  // "" when the file is whole
  } cases[] = {
      {"213 3", "150 sending", ""},
      {"213 9000000000000000", "150 sending", "po 3 z 9000000000000000 ohlášených bajtů"},
      {"213 1000000000", "150 sending", "po 3 z 1000000000 ohlášených bajtů"},
      {"550 no SIZE here", "150 Opening BINARY mode data connection for f.bin (3 bytes)", ""},
      {"550 no SIZE here", "150 Opening BINARY mode data connection for f.bin (5 bytes)",
       "po 3 z 5 ohlášených bajtů"},
      {"550 no SIZE here", "150 sending", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " / " + c.started);
    Start(LoggedIn()
              .ExpectPasv()
              .Expect("SIZE f.bin", c.size)
              .Expect("RETR f.bin", c.started)
              .SendData(3, "abc")
              .Send("226 done")
              .Expect("NOOP", "200 still in step")
              .Expect("QUIT", "221 bye"));
    bool completed = false;
    ftp.ActionEvents.OnActionComplete = [&](T_FTP&, t_ftp_mode) { completed = true; };
    ftp.Request.URI = "f.bin";
    if (*c.failure)
      ExpectError<EProtocolError>([&] { ftp.Action(); }, HasSubstr(c.failure));
    else
      ftp.Action();
    EXPECT_EQ(completed, !*c.failure);
    EXPECT_EQ(ftp.Stream.Bytes(), "abc");  // what came, for a later attempt to continue
    ftp.Noop();
    EXPECT_EQ(ftp.Last.ReplyText, "still in step");
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

// A transfer broken off (here by Konec) is aborted with ABOR; whatever the server answers, the
// client is free afterwards and the next command goes out on the same connection.
TEST_F(FtpScriptedTest, AnyAnswerToAborLeavesTheClientFree) {
  const struct {
    const char* answer;
    int error;  // 0: ABOR succeeds
  } cases[] = {{"502 not implemented", 502}, {"426 aborted\n226 abor ok", 0}, {"225 ok", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Start(LoggedIn()
              .Then(DownloadStarts())
              .SendData(50000, "x")
              .Expect("ABOR", c.answer)
              .Expect("NOOP", "200 noop")
              .Expect("QUIT", "221 bye"));
    ftp.Events.Pump = [&] {
      if (ftp.Transfer.Busy) ftp.Konec = true;
    };
    TMemoryStream sink;
    EXPECT_THROW(ftp.Download("f.bin", sink), EProtocolError);
    ftp.Events.Pump = nullptr;
    EXPECT_TRUE(ftp.Transfer.Busy);
    if (c.error != 0)
      ExpectError<EProtocolError>([&] { ftp.Abort(); }, c.error);
    else
      ftp.Abort();
    EXPECT_FALSE(ftp.Transfer.Busy);
    ftp.Noop();
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

// A download broken off on this side after the server had handed on all its data: the server
// reports the transfer as complete before the ABOR arrives, and then answers ABOR on its own
// (pyftpdlib: 226, then 225). Both are read, and the next command gets its own answer.
TEST_F(FtpScriptedTest, ATransferReportedCompleteBeforeAborKeepsTheRepliesInStep) {
  Start(LoggedIn()
            .Then(DownloadStarts())
            .SendData(50000, "x")
            .Send("226 transfer complete")
            .Expect("ABOR", "225 no transfer to abort")
            .Expect("NOOP", "200 still in step")
            .Expect("QUIT", "221 bye"));
  ftp.Events.Pump = [&] {
    if (ftp.Transfer.Busy) ftp.Konec = true;
  };
  TMemoryStream sink;
  EXPECT_THROW(ftp.Download("f.bin", sink), EProtocolError);
  ftp.Events.Pump = nullptr;
  ftp.Abort();
  ftp.Noop();
  EXPECT_EQ(ftp.Last.ReplyText, "still in step");
  ftp.Logout();
  EXPECT_EQ(server->Received(), script.Commands());
}

// A connection that no longer answers is closed and a new one opened before the transfer.
TEST_F(FtpScriptedTest, ActionOnADeadConnectionLogsInAgain) {
  Start(LoggedIn()
            .Expect("NOOP")
            .Close()
            .Accept()
            .Then(LoggedIn())
            .Then(DownloadAndQuit("3", "xyz")));
  ftp.Login();
  ftp.Request.URI = "f.bin";
  ftp.Action();
  EXPECT_EQ(ftp.Stream.Bytes(), "xyz");
  ftp.Logout();
  EXPECT_EQ(server->Received(), script.Commands());
}

TEST_F(FtpScriptedTest, ResetOfTheControlConnectionIsAConnectionError) {
  Start(LoggedIn().Expect("NOOP").Reset());
  ftp.Login();
  EXPECT_THROW(ftp.Noop(), EConnectionError);
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_EQ(server->Received(), script.Commands());
}

TEST_F(FtpScriptedTest, PassiveReplyNamingAnotherAddressIsRedirectedToTheServer) {
  Start(LoggedIn()
            .ExpectPasv("127,0,0,2")
            .Expect("SIZE f.bin", "213 10")
            .Expect("RETR f.bin", "150 sending")
            .SendData(10, "0123456789")
            .Send("226 done")
            .Expect("QUIT", "221 bye"));
  ftp.Request.URI = "f.bin";
  ftp.Action();
  EXPECT_EQ(ftp.Stream.Bytes(), "0123456789");
  ftp.Logout();
  EXPECT_THAT(Trace(), HasSubstr("PASV odpoved uvadi adresu 127.0.0.2, datove spojeni jde na "
                                 "adresu serveru 127.0.0.1"));
  EXPECT_EQ(server->Received(), script.Commands());
}

// No data connection is opened on a refused or unreadable passive reply; the error says why.
TEST_F(FtpScriptedTest, PassiveRepliesOtherThanAnAddressFail) {
  Start(LoggedIn()
            .Expect("PASV", "200 not passive")
            .Expect("SIZE f.bin", "213 3")
            .Expect("NOOP", "200 noop")
            .Expect("PASV", "227 Entering Passive Mode (127,0,0,1,300,1)")
            .Expect("SIZE f.bin", "213 3")
            .Expect("QUIT", "221 bye"));
  ftp.Request.URI = "f.bin";
  for (const char* expected : {"not passive", "Entering Passive Mode (127,0,0,1,300,1)"}) {
    ExpectError<EProtocolError>([&] { ftp.Action(); }, expected);
    EXPECT_EQ(ftp.Transfer.DataSocket, -1);
    EXPECT_FALSE(ftp.Transfer.Busy);
  }
  ftp.Logout();
  EXPECT_EQ(server->Received(), script.Commands());
}

// An upload waits for a silent server's final reply no longer than the shorter of its own limit
// and the idle limit.
TEST_F(FtpScriptedTest, UploadToASilentServerEndsAtTheShorterLimit) {
  const struct {
    int idleMs;
    int uploadIdleSeconds;
  } cases[] = {{1000, 300}, {300000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idleMs);
    Start(LoggedIn().ExpectPasv().Expect("STOR up.bin", "150 go").ReceiveData(1000).Silent());
    ftp.Limits.DefaultIdleMs = c.idleMs;
    ftp.Limits.UploadIdleSeconds = c.uploadIdleSeconds;
    ftp.Limits.LateReplyMs = 100;
    TMemoryStream source;
    source.SetBytes(std::string(1000, 'u'));
    const auto start = Clock::now();
    EXPECT_THROW(ftp.Upload(source, "up.bin"), ETcpIpError);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(ftp.Transfer.Busy);
    EXPECT_FALSE(ftp.Connection.Connected);  // given up: QUIT would wait for the same silence
  }
}

// A server that takes the connection but never answers the TLS handshake is given up after the
// handshake's limit, not the idle limit.
TEST_F(FtpScriptedTest, StalledTlsHandshakeEndsAtItsLimit) {
  // The process loads its authorities with its first TLS connection: this one must not load
  // the system's before the tests that trust the test authority run in the same process.
  testing_support::TlsCerts::Get();
  Start(FtpScript().Silent());
  ftp.Peer.Hostname = "ftps://" + server->Address();
  ftp.Limits.DefaultIdleMs = 300000;
  ftp.Limits.HandshakeMs = 300;
  const auto start = Clock::now();
  ExpectError<ETCPIPTimeout>([&] { ftp.Login(); },
                             HasSubstr("navazování zabezpečeného spojení (TLS)"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(ftp.Connection.Connected);
}

struct LateReplyCase {
  const char* name;
  bool cekat;           // CekatNaSocket during the upload
  FtpScript afterData;  // what the server does after it received the file
  int lateReplyMs;      // Limits.LateReplyMs
  int expectCode;       // 226, or the code of the error raised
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
  Start(LoggedIn()
            .ExpectPasv()
            .Expect("STOR up.bin", "150 go")
            .ReceiveData(70000)
            .Then(c.afterData)
            .Expect("QUIT", "221 bye"));
  ftp.Limits.LateReplyMs = c.lateReplyMs;
  ftp.Request.URI = "up.bin";
  ftp.Request.Mode = tftp_upload;
  ftp.Stream.SetBytes(std::string(70000, 'u'));
  ftp.ActionEvents.OnBeforeSend = [&](T_FTP& f) { f.Reading.CekatNaSocket = c.cekat; };
  bool completed = false;
  ftp.ActionEvents.OnActionComplete = [&](T_FTP&, t_ftp_mode) { completed = true; };
  int code = 0;
  try {
    ftp.Action();
    code = ftp.Last.ReplyCode;
  } catch (const EProtocolError& e) {
    code = e.Code;
  }
  EXPECT_EQ(code, c.expectCode);
  EXPECT_EQ(completed, c.expectCode == 226);
  EXPECT_FALSE(ftp.Transfer.Busy);
  ftp.Reading.CekatNaSocket = true;
  ftp.Logout();
  EXPECT_EQ(server->Received(), script.Commands());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtpLateReplyTest,
    ::testing::Values(
        LateReplyCase{"WaitingReadSeesALateReply", true, FtpScript().Sleep(0.5).Send("226 stored"),
                      30000, 226},
        LateReplyCase{"PollingReadRetriesUntilItComes", false,
                      FtpScript().Sleep(0.5).Send("226 stored"), 30000, 226},
        LateReplyCase{"GarbageIsReadAgain", true, FtpScript().Send("?!\n226 stored"), 30000, 226},
        LateReplyCase{"NoReplyWithinTheLimit", false, FtpScript().Sleep(0.1), 300, 999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpScriptedTest, KonecDuringASendStopsTheUpload) {
  Start(LoggedIn().ExpectPasv().Expect("STOR up.bin", "150 go").StallData().Silent());
  // Nothing is awaited after the stop, so the replies before it may come as late as a loaded
  // machine makes them: the short limits of the other scripts would end the upload first.
  ftp.Limits.DefaultIdleMs = 60000;
  ftp.Limits.UploadIdleSeconds = 60;
  ftp.Limits.SendAheadReplyMs = 60000;
  ftp.Request.URI = "up.bin";
  ftp.Request.Mode = tftp_upload;
  ftp.Stream.SetBytes(std::string(32 << 20, 'u'));
  Clock::time_point start;
  ftp.ActionEvents.OnBeforeSend = [&](T_FTP&) { start = Clock::now(); };
  ftp.Events.Pump = [&] {
    if (ftp.Transfer.Busy && Clock::now() - start > std::chrono::milliseconds(300))
      ftp.Konec = true;
  };
  ExpectError<ETcpIpError>([&] { ftp.Action(); }, "Přerušeno uživatelem");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(ftp.Transfer.Busy);
  EXPECT_EQ(ftp.Transfer.DataSocket, -1);
  // The server stays silent: it goes first, so that the session's end does not wait for a
  // reply to QUIT.
  server.reset();
}

// A stop while the replies to commands sent ahead are awaited is a stop, not a server that
// cannot take commands sent ahead: nothing is retried one by one, and the server is not
// remembered as one.
TEST_F(FtpScriptedTest, AStopWhileGroupedRepliesAreAwaitedIsNotTakenForTheServer) {
  const struct {
    const char* name;
    const char* awaited;
    bool upload;
    const char* message;
  } cases[] = {{"download", "SIZE f.bin", false, "Násilně přerušeno"},
               {"upload", "STOR up.bin", true, "Přerušeno uživatelem"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    TempDir dir;
    FtpScript steps = LoggedIn().ExpectPasv();
    steps.Expect(c.awaited, "").Sleep(1.5).Send(c.upload ? "150 go" : "213 100000").Silent();
    Start(steps);
    ftp.Limits.SendAheadFile = dir / "send_ahead";
    // Stopped once the data connection is made (the second socket opened), while the reply
    // to the last command waits, and from then on.
    ftp.Events.Pump = [&] {
      const auto opened = std::count_if(trace.begin(), trace.end(), [](const std::string& t) {
        return t.rfind("2 Opened output socket", 0) == 0;
      });
      if (opened >= 2) ftp.Konec = true;
    };
    TMemoryStream stream;
    stream.SetBytes("data");
    ExpectError<ETcpIpError>(
        [&] {
          if (c.upload)
            ftp.Upload(stream, "up.bin");
          else
            ftp.Download("f.bin", stream);
        },
        c.message);
    EXPECT_FALSE(std::filesystem::exists(dir / "send_ahead"));
    EXPECT_EQ(Trace().find("po jednom"), std::string::npos) << Trace();
    server.reset();
    ftp.Events.Pump = nullptr;
    ftp.Logout();
  }
}

}  // namespace

// An upload following one that broke mid-file sends only the rest where the server announces
// REST STREAM and holds a shorter file, the whole file otherwise; a server that afterwards tells
// another size than the file's has not stored it, whatever its final reply said.
TEST_F(FtpScriptedTest, ABrokenUploadIsContinuedWhereTheServerCanAndItsSizeChecked) {
  const struct {
    const char* features;
    long long held;  // what SIZE tells before the upload; -1: not asked
    long long sizeAfter;
  } cases[] = {
      {" MDTM\n REST STREAM\n SIZE", 600, 1000}, {" SIZE", -1, 999}, {" REST STREAM", 1000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    FtpScript steps =
        LoggedIn().Expect("FEAT", std::string("211-Features:\n") + c.features + "\n211 End");
    if (c.held >= 0) steps.Expect("SIZE up.bin", "213 " + std::to_string(c.held));
    steps.ExpectPasv();
    const long long from = c.held > 0 && c.held < 1000 ? c.held : 0;
    if (from > 0) steps.Expect("REST " + std::to_string(from), "350 restarting");
    steps.Expect("STOR up.bin", "150 go")
        .ReceiveData(1000 - from)
        .Send("226 stored")
        .Expect("SIZE up.bin", "213 " + std::to_string(c.sizeAfter))
        .Expect("QUIT", "221 bye");
    Start(steps);
    TMemoryStream source;
    source.SetBytes(std::string(1000, 'u'));
    const auto result = ftp.Upload(source, "up.bin", nullptr, T_FTP::TUploadStart::ContinueBroken);
    EXPECT_EQ(result.Bytes, 1000 - from);
    EXPECT_EQ(result.ContinuedFrom, from);
    if (c.sizeAfter == 1000)
      ftp.CheckStoredSize("up.bin", 1000);
    else
      ExpectError<EProtocolError>([&] { ftp.CheckStoredSize("up.bin", 1000); },
                                  testing::HasSubstr("po odeslání 999 bajtů místo 1000"));
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

namespace {

// Takes nothing held: remembers what the client told of the file.
class NothingHeld : public TFtpResumable {
 public:
  long long HeldOf(const std::string& s, long long) override {
    stamp = s;
    return 0;
  }
  void DropHeld() override {}
  std::string stamp = "<not asked>";
};

// Whether the lines were all sent before the first reply to them was read.
bool SentTogether(const std::vector<std::string>& trace, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i + lines.size() <= trace.size(); ++i)
    if (std::equal(lines.begin(), lines.end(), trace.begin() + static_cast<long>(i),
                   [](const std::string& line, const std::string& t) { return t == "0 " + line; }))
      return true;
  return false;
}

}  // namespace

// The questions before a download go to the server in one write, the passive command first (a
// firewall's FTP helper reads its reply only at the start of a segment), and a refusal of any of
// them is read in its turn: the download goes on without what it did not learn, or fails, and the
// next command still gets its own reply.
TEST_F(FtpScriptedTest, ARefusalAmongTheGroupedQuestionsOfADownloadKeepsTheRepliesInStep) {
  const struct {
    const char* name;
    const char* size;
    const char* modified;
    bool passive;
    const char* failure;  // "" when the file arrives
    const char* stamp;    // the tail of what the resumable was told
  } cases[] = {
      {"size and time unknown", "500 SIZE not understood", "500 MDTM not understood", true, "", ""},
      {"time unknown", "213 3", "502 MDTM not implemented", true, "", ""},
      {"both known", "213 3", "213 20260101120000", true, "", "\n3\n20260101120000"},
      {"passive refused", "213 3", "213 20260101120000", false, "no passive today", nullptr},
      {"missing file", "550 no such file", "550 no such file", true, "no such file", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    FtpScript steps = LoggedIn();
    if (c.passive)
      steps.ExpectPasv();
    else
      steps.Expect("PASV", "425 no passive today");
    steps.Expect("SIZE f.bin", c.size).Expect("MDTM f.bin", c.modified);
    if (!c.passive) {
    } else if (*c.failure) {
      steps.Expect("RETR f.bin", std::string("550 ") + c.failure);
    } else {
      steps.Expect("RETR f.bin", "150 sending").SendData(3, "abc").Send("226 done");
    }
    steps.Expect("NOOP", "200 still in step").Expect("QUIT", "221 bye");
    Start(steps);
    TMemoryStream sink;
    NothingHeld held;
    const auto download = [&] {
      ftp.Download("f.bin", sink, nullptr, TRemoteClient::kNoBound, &held);
    };
    if (*c.failure) {
      ExpectError<EProtocolError>(download, HasSubstr(c.failure));
    } else {
      download();
      EXPECT_EQ(sink.Bytes(), "abc");
    }
    if (c.stamp) {
      EXPECT_THAT(held.stamp, testing::EndsWith(c.stamp));
    }
    EXPECT_TRUE(SentTogether(trace, {"PASV", "SIZE f.bin", "MDTM f.bin"})) << Trace(false);
    ftp.Noop();
    EXPECT_EQ(ftp.Last.ReplyText, "still in step");
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

// PASV and STOR of an upload go in one write. A refused STOR fails the upload and leaves the
// connection in step; a refused PASV leaves STOR's reply owed, so the connection is given up and
// the next command logs in afresh.
TEST_F(FtpScriptedTest, ARefusalOfTheGroupedPassiveOrStoreFailsTheUploadInStep) {
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "store refused" : "passive refused");
    trace.clear();
    FtpScript steps = LoggedIn();
    if (passive)
      steps.ExpectPasv().Expect("STOR up.bin", "553 cannot create up.bin");
    else
      steps.Expect("PASV", "425 no passive today").Expect("STOR up.bin").Accept().Then(LoggedIn());
    steps.Expect("NOOP", "200 still in step").Expect("QUIT", "221 bye");
    Start(steps);
    TMemoryStream source;
    source.SetBytes(std::string(1000, 'u'));
    ExpectError<EProtocolError>([&] { ftp.Upload(source, "up.bin"); },
                                HasSubstr(passive ? "cannot create" : "no passive today"));
    EXPECT_FALSE(ftp.Transfer.Busy);
    EXPECT_EQ(ftp.Transfer.DataSocket, -1);
    EXPECT_EQ(ftp.Connection.Connected, passive);
    EXPECT_TRUE(SentTogether(trace, {"PASV", "STOR up.bin"})) << Trace(false);
    ftp.Noop();
    EXPECT_EQ(ftp.Last.ReplyText, "still in step");
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

// SIZE of an uploaded file goes with the end of its data. Its reply is taken only when it came
// after the transfer's: a server that answered it while still receiving is asked again, a
// transfer refused at its end fails whatever SIZE said, and the next command is in step.
TEST_F(FtpScriptedTest, TheSizeAskedWithTheEndOfAnUploadCountsOnlyAfterTheTransfersReply) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> end;  // after the data: {"", reply} or
                                                           // {"SIZE up.bin", reply}
    const char* askedAgain;                                // SIZE's reply to the check; "" none
    const char* failure;                                   // "" when the upload succeeds
  } cases[] = {
      {"size after the transfer", {{"", "226 stored"}, {"SIZE up.bin", "213 1000"}}, "", ""},
      {"size before the transfer",
       {{"SIZE up.bin", "213 500"}, {"", "226 stored"}},
       "213 1000",
       ""},
      {"size refused before the transfer",
       {{"SIZE up.bin", "550 busy"}, {"", "226 stored"}},
       "213 1000",
       ""},
      {"a short file", {{"", "226 stored"}, {"SIZE up.bin", "213 999"}}, "", "999 bajtů místo"},
      {"no size told", {{"", "226 stored"}, {"SIZE up.bin", "502 no SIZE"}}, "", ""},
      {"refused at the end",
       {{"", "552 quota exceeded"}, {"SIZE up.bin", "213 1000"}},
       "",
       "quota exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    FtpScript steps = LoggedIn();
    steps.ExpectPasv().Expect("STOR up.bin", "150 go").ReceiveData(1000);
    for (const auto& [command, reply] : c.end) {
      if (command.empty())
        steps.Send(reply);
      else
        steps.Expect(command, reply);
    }
    if (*c.askedAgain) steps.Expect("SIZE up.bin", c.askedAgain);
    steps.Expect("NOOP", "200 still in step").Expect("QUIT", "221 bye");
    Start(steps);
    TMemoryStream source;
    source.SetBytes(std::string(1000, 'u'));
    const auto uploadAndCheck = [&] {
      ftp.Upload(source, "up.bin", nullptr, T_FTP::TUploadStart::FromStart,
                 T_FTP::TUploadCheck::StoredSize);
    };
    if (*c.failure)
      ExpectError<EProtocolError>(uploadAndCheck, HasSubstr(c.failure));
    else
      uploadAndCheck();
    EXPECT_TRUE(ftp.Connection.Connected);
    ftp.Noop();
    EXPECT_EQ(ftp.Last.ReplyText, "still in step");
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

namespace {

// A passive reply naming a port of this machine where nothing listens: the data connection
// is refused, as by a server that closed its listener, or a firewall.
const char* kRefusedPasv = "227 Entering Passive Mode (127,0,0,1,0,1)";

// Whether some pair of lines went out one after the other without a reply between them.
bool AnySentTogether(const std::vector<std::string>& trace) {
  for (std::size_t i = 0; i + 1 < trace.size(); ++i)
    if (trace[i].rfind("0 ", 0) == 0 && trace[i + 1].rfind("0 ", 0) == 0) return true;
  return false;
}

}  // namespace

// A grouped upload whose data connection is refused, or whose STOR the server refuses once the
// connection is there, or whose STOR is left unanswered: the reply owed is read before anything
// is decided. A refusal of the file is the refusal it is (the connection stays in step); what a
// one-by-one upload would not meet is tried again one by one, and the next upload to that
// server sends nothing ahead. A control connection lost meanwhile is a lost connection.
TEST_F(FtpScriptedTest, AGroupedUploadThatFailsReadsItsOwedReplyAndFallsBackToOneByOne) {
  const struct {
    const char* name;
    FtpScript grouped;  // the server's side of PASV and STOR sent together
    FtpScript retried;  // what follows before the upload succeeds ("" none)
    const char* error;  // "" when the upload succeeds
    bool aheadAfter;    // the next upload still sends ahead
  } cases[] = {
      {"folder missing, data refused",
       FtpScript().Expect("PASV", kRefusedPasv).Expect("STOR up.bin", "553 Could not create file"),
       FtpScript(), "Could not create file", true},
      {"data refused, 425",
       FtpScript().Expect("PASV", kRefusedPasv).Expect("STOR up.bin", "425 Unable to build"),
       FtpScript().ExpectPasv().Expect("STOR up.bin", "150 go").ReceiveData(1000).Send("226 ok"),
       "", false},
      {"426 to a STOR ahead of its connection",
       FtpScript().ExpectPasv().Expect("STOR up.bin", "426 Transfer aborted"),
       FtpScript().ExpectPasv().Expect("STOR up.bin", "150 go").ReceiveData(1000).Send("226 ok"),
       "", false},
      {"STOR discarded", FtpScript().ExpectPasv().Expect("STOR up.bin"),
       FtpScript()
           .Accept()
           .Then(LoggedIn())
           .ExpectPasv()
           .Expect("STOR up.bin", "150 go")
           .ReceiveData(1000)
           .Send("226 ok"),
       "", false},
      {"data refused, control reset",
       FtpScript().Expect("PASV", kRefusedPasv).Expect("STOR up.bin").Reset().Accept(), FtpScript(),
       "Spojení bylo přerušeno serverem", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    FtpScript steps = LoggedIn().Then(c.grouped).Then(c.retried);
    if (std::string(c.name) == "data refused, control reset") steps.Then(LoggedIn());
    steps.Expect("NOOP", "200 in step");
    if (c.aheadAfter)
      steps.Expect("PASV", "227 Entering Passive Mode (127,0,0,1,0,1)")
          .Expect("STOR up.bin", "553 again");
    else
      steps.Expect("PASV", kRefusedPasv).Expect("STOR up.bin", "553 again");
    steps.Expect("QUIT", "221 bye");
    Start(steps);
    ftp.Limits.SendAheadReplyMs = 300;
    TMemoryStream source;
    source.SetBytes(std::string(1000, 'u'));
    if (*c.error) {
      try {
        ftp.Upload(source, "up.bin");
        ADD_FAILURE() << "the upload succeeded";
      } catch (const ETcpIpError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.error));
        if (std::string(c.name) == "data refused, control reset")
          EXPECT_NE(dynamic_cast<const EConnectionError*>(&e), nullptr);
        else
          EXPECT_TRUE(ftp.RefusedAsMissing());
      }
    } else {
      EXPECT_EQ(ftp.Upload(source, "up.bin").Bytes, 1000);
    }
    EXPECT_FALSE(ftp.Transfer.Busy);
    ftp.Noop();
    EXPECT_EQ(ftp.Last.ReplyText, "in step");
    trace.clear();
    EXPECT_THROW(ftp.Upload(source, "up.bin"), EProtocolError);
    EXPECT_EQ(AnySentTogether(trace), c.aheadAfter) << Trace(false);
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

// A server that discards the questions sent ahead of its reply to PASV leaves them unanswered:
// after a short wait the connection is given up and the download made one command at a time;
// so is every later one. [FTP] SendAhead=0 sends nothing ahead from the start.
TEST_F(FtpScriptedTest, ADownloadWhoseQuestionsAreDiscardedIsMadeOneByOne) {
  for (const bool sendAhead : {true, false}) {
    SCOPED_TRACE(sendAhead ? "discarded" : "SendAhead=0");
    trace.clear();
    FtpScript steps = LoggedIn();
    if (sendAhead) steps.ExpectPasv().Expect("SIZE f.bin").Accept().Then(LoggedIn());
    steps.Expect("SIZE f.bin", "213 3")
        .ExpectPasv()
        .Expect("RETR f.bin", "150 sending")
        .SendData(3, "abc")
        .Send("226 done")
        .Expect("SIZE f.bin", "213 3")
        .ExpectPasv()
        .Expect("RETR f.bin", "150 sending")
        .SendData(3, "abc")
        .Send("226 done")
        .Expect("QUIT", "221 bye");
    Start(steps);
    ftp.Limits.SendAheadReplyMs = 300;
    ftp.Limits.SendAhead = sendAhead;
    for (int i = 0; i < 2; ++i) {
      TMemoryStream sink;
      ftp.Download("f.bin", sink);
      EXPECT_EQ(sink.Bytes(), "abc");
    }
    if (sendAhead) {
      EXPECT_THAT(Trace(), HasSubstr("prikazy se posilaji po jednom"));
      // What follows the second login.
      trace.erase(trace.begin(), std::find(trace.rbegin(), trace.rend(), "0 USER tranzo").base());
    }
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "0 SIZE f.bin"), 2);
    EXPECT_FALSE(AnySentTogether(trace)) << Trace(false);
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}

// A download whose final reply refuses it has failed, and the transfer is over on both sides:
// the client is not left busy, and the next command needs no ABOR.
TEST_F(FtpScriptedTest, ADownloadRefusedByItsFinalReplyLeavesTheClientFree) {
  Start(LoggedIn()
            .ExpectPasv()
            .Expect("SIZE f.bin", "213 3")
            .Expect("RETR f.bin", "150 sending")
            .SendData(3, "abc")
            .Send("426 Connection closed; transfer aborted")
            .Expect("NOOP", "200 in step")
            .Expect("QUIT", "221 bye"));
  TMemoryStream sink;
  ExpectError<EProtocolError>([&] { ftp.Download("f.bin", sink); }, 426);
  EXPECT_FALSE(ftp.Transfer.Busy);
  ftp.Noop();
  EXPECT_EQ(ftp.Last.ReplyText, "in step");
  ftp.Logout();
  EXPECT_EQ(server->Received(), script.Commands());
}

// A batch's next download (b.bin) asks its first questions once a.bin's data have ended, while
// a.bin's final reply is awaited, and where nothing of b.bin is held its RETR goes with them:
// the server here answers nothing of b.bin until it has given that reply, so a client waiting
// for it first would wait in vain. Whatever a.bin's end brings, every reply goes to the command
// it answers: b.bin's refusals in b.bin's turn; questions that a.bin's retry makes superfluous
// are read and dropped (a RETR among them gets its data connection, reset at once, so that the
// server stops waiting for it); a connection lost with them owed is lost for both, and the
// next download logs in again.
TEST_F(FtpScriptedTest, TheNextDownloadsQuestionsGoWhileTheFinalReplyIsAwaited) {
  const auto aStarts = [](bool fresh) {
    FtpScript steps = FtpScript()
                          .ExpectPasv()
                          .Expect("SIZE a.bin", "213 3")
                          .Expect("RETR a.bin", "150 sending")
                          .SendData(3, "aaa")
                          .ExpectPasvHeld()
                          .Expect("SIZE b.bin");
    if (fresh) steps.Expect("RETR b.bin");
    return steps;
  };
  const auto bEnds = [] {
    return FtpScript().Expect("RETR b.bin", "150 sending").SendData(4, "bbbb").Send("226 done");
  };
  const auto aAgainThenB = [&] {
    return FtpScript()
        .ExpectPasv()
        .Expect("SIZE a.bin", "213 3")
        .Expect("RETR a.bin", "150 sending")
        .SendData(3, "aaa")
        .Send("226 done")
        .ExpectPasv()
        .Expect("SIZE b.bin", "213 4")
        .Then(bEnds());
  };
  const struct {
    const char* name;
    bool fresh;           // nothing of b.bin held: its RETR goes ahead too
    FtpScript afterData;  // from a.bin's final reply on, up to the end of b.bin's download
    const char* aError;   // "" when a.bin's first download succeeds
    bool aAgain;          // a.bin is downloaded again (as a batch's next attempt does)
    const char* bError;   // "" when b.bin arrives
  } cases[] = {
      {"both arrive", false, FtpScript().Send("226 done\n{pasv}\n213 4").Then(bEnds()), "", false,
       ""},
      {"both arrive, RETR ahead", true,
       FtpScript()
           .Send("226 done\n{pasv}\n213 4")
           .Send("150 sending")
           .SendData(4, "bbbb")
           .Send("226 done"),
       "", false, ""},
      {"the next file refused in its turn", false,
       FtpScript()
           .Send("226 done\n{pasv}\n550 b.bin: No such file")
           .Expect("RETR b.bin", "550 b.bin: No such file"),
       "", false, "No such file"},
      {"the next file refused in its turn, RETR ahead", true,
       FtpScript().Send("226 done\n{pasv}\n550 b.bin: No such file\n550 b.bin: No such file"), "",
       false, "No such file"},
      {"the final reply refuses, the next questions are dropped", false,
       FtpScript().Send("451 local error\n{pasv}\n213 4").Then(aAgainThenB()), "local error", true,
       ""},
      {"the final reply refuses, the RETR ahead is ended", true,
       FtpScript()
           .Send("451 local error\n{pasv}\n213 4")
           .DropData()
           .Send("150 sending\n426 Connection closed; transfer aborted")
           .Then(aAgainThenB()),
       "local error", true, ""},
      {"the connection lost with the next questions owed", false,
       FtpScript()
           .Reset()
           .Accept()
           .Then(LoggedIn())
           .ExpectPasv()
           .Expect("SIZE b.bin", "213 4")
           .Then(bEnds()),
       "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trace.clear();
    const bool lost = std::string(c.name).find("lost") != std::string::npos;
    Start(LoggedIn()
              .Then(aStarts(c.fresh))
              .Then(c.afterData)
              .Expect("NOOP", "200 in step")
              .Expect("QUIT", "221 bye"));
    ftp.Limits.AheadMinRoundTripMs = 0;  // loopback: no distance, yet every rule the same
    const bool fresh = c.fresh;
    const TNextTransferQuery next = [fresh] { return TNextTransfer{false, "b.bin", false, fresh}; };
    TMemoryStream a;
    if (lost)
      ExpectError<EConnectionError>(
          [&] { ftp.Download("a.bin", a, nullptr, T_FTP::kNoBound, nullptr, next); });
    else if (*c.aError)
      ExpectError<EProtocolError>(
          [&] { ftp.Download("a.bin", a, nullptr, T_FTP::kNoBound, nullptr, next); },
          HasSubstr(c.aError));
    else
      ftp.Download("a.bin", a, nullptr, T_FTP::kNoBound, nullptr, next);
    if (c.aAgain) ftp.Download("a.bin", a);
    if (!lost) {
      EXPECT_EQ(a.Bytes(), "aaa");
    }
    TMemoryStream b;
    if (*c.bError)
      ExpectError<EProtocolError>([&] { ftp.Download("b.bin", b); }, HasSubstr(c.bError));
    else
      ftp.Download("b.bin", b);
    if (!*c.bError) {
      EXPECT_EQ(b.Bytes(), "bbbb");
    }
    // b.bin's questions left together with a.bin's end, before its final reply was read.
    const auto sent = std::find(trace.begin(), trace.end(), "0 SIZE b.bin");
    ASSERT_NE(sent, trace.end()) << Trace(false);
    EXPECT_EQ(*(sent - 1), "0 PASV");
    ftp.Noop();
    EXPECT_EQ(ftp.Last.ReplyText, "in step");
    ftp.Logout();
    EXPECT_EQ(server->Received(), script.Commands());
  }
}
