// T_FTP against a real FTP server (pyftpdlib) started per test on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "net/ftp.h"
#include "platform/files.h"
#include "support/expect_error.h"
#include "support/ftp_proxy.h"
#include "support/ftp_server.h"

using namespace testing_support;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using Lines = std::vector<std::string>;

// Fills the string from a linear congruential generator with a fixed seed, so a size always gives
// the same bytes and a shorter pattern is the start of a longer one. The unsigned arithmetic wraps
// by definition, and each byte is taken from bits 16 to 23 because the low bits of such a
// generator repeat after short periods.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  unsigned x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// Each test gets its own server and a client already pointed at it but not logged in. The tests
// judge the client mostly by the exact commands it sent, so a change in the order or number of
// commands shows up here even when the files still arrive.
class FtpClientTest : public ::testing::Test {
 protected:
  FtpClientTest() {
    ftp.Peer.Hostname = server.Address();
    ftp.Account.Username = server.User();
    ftp.Account.Password = server.Password();
    // Each line goes to `trace` with its level in front, and those of level 0, the commands, also
    // go to `sent` unchanged. Setting FTP_TRACE in the environment echoes them to stderr as well.
    ftp.Events.OnTrace = [this](const std::string& s, TTraceLevel level) {
      if (getenv("FTP_TRACE")) fprintf(stderr, "%d %s\n", level, s.c_str());
      trace.push_back(std::to_string(level) + " " + s);
      if (level == 0) sent.push_back(s);
    };
  }
  // The commands sent from the first one starting with `from` on.
  std::vector<std::string> SentFrom(const std::string& from) const {
    for (std::size_t i = 0; i < sent.size(); ++i)
      if (sent[i].rfind(from, 0) == 0) return {sent.begin() + i, sent.end()};
    // An empty list makes a comparison with expected commands fail; callers that take front() need
    // a match.
    return {};
  }

  FtpServer server;
  T_FTP ftp;
  std::vector<std::string> trace;
  std::vector<std::string> sent;
};

TEST_F(FtpClientTest, LoginSendsTheCommandsAndNeverThePassword) {
  std::string loggedIn;
  ftp.Events.OnLoggedIn = [&](T_TcpIp&, const std::string& s) { loggedIn = s; };
  ftp.Login();
  EXPECT_TRUE(ftp.Connection.Connected);
  EXPECT_NE(ftp.Connection.Socket, -1);
  // This is the reply to TYPE I, the last command of the login.
  EXPECT_EQ(ftp.Last.ReplyCode, 200);
  EXPECT_EQ(loggedIn, server.Address());
  EXPECT_EQ(sent, Lines({"USER tranzo", "PASS ******", "CWD /", "TYPE I"}));
  // The masked PASS line alone would not prove it: lines of all levels are searched for the
  // password.
  for (const auto& line : trace) EXPECT_THAT(line, Not(HasSubstr(server.Password())));
  ftp.Logout();
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_EQ(ftp.Connection.Socket, -1);
  EXPECT_EQ(sent, Lines({"USER tranzo", "PASS ******", "CWD /", "TYPE I", "QUIT"}));
}

TEST_F(FtpClientTest, WrongPasswordFailsWith530AndClosesTheConnection) {
  ftp.Account.Password = "wrong";
  if (auto e = ExpectError<EProtocolError>([&] { ftp.Login(); }, 530)) {
    EXPECT_EQ(e->Protocol, "FTP");
  }
  // A refused login must leave neither a control nor a data socket behind, or the next attempt
  // would start from a half-open state.
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_EQ(ftp.Connection.Socket, -1);
  EXPECT_EQ(ftp.Transfer.DataSocket, -1);
}

TEST_F(FtpClientTest, UnreachableServerAndUnknownHostFail) {
  ftp.Peer.Hostname = "127.0.0.1:" + std::to_string(FreePort());
  ExpectError<ESocketError>([&] { ftp.Login(); }, WSAECONNREFUSED, "Spojení odmítnuto serverem.");
  // This fails while the name is being resolved, before any connection is tried, hence the other
  // exception type.
  ftp.Peer.Hostname = "";
  ExpectError<ETcpIpError>([&] { ftp.Login(); }, "Couldn't resolve hostname ");
  EXPECT_FALSE(ftp.Connection.Connected);
}

struct TransferCase {
  const char* name;
  std::size_t size;
  bool passive;
  bool async;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of the case
// instead of its raw bytes.
void PrintTo(const TransferCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpTransferTest : public FtpClientTest, public ::testing::WithParamInterface<TransferCase> {};

// Upload a file, compare it on the server's disk, download it again and compare the stream.
TEST_P(FtpTransferTest, RoundTripIsByteForByte) {
  const auto& c = GetParam();
  // Replaces the fixture's handler to leave out level 2, where each block sent has its line.
  // `sent` must still be filled, because the completion callback and the checks below read it.
  if (getenv("FTP_TRACE")) {
    ftp.Events.OnTrace = [this](const std::string& s, TTraceLevel level) {
      if (level != 2) fprintf(stderr, "%d %s\n", level, s.c_str());
      if (level == 0) sent.push_back(s);
    };
  }
  const std::string content = Pattern(c.size);
  ftp.Account.Passive = c.passive;
  ftp.Request.Async = c.async;
  std::vector<std::string> events;
  // The starting value -2 differs from the 0 expected after the upload, so the check of `lastSent`
  // proves that the end was reported, for an empty file too.
  int lastSent = -2, lastReceived = -2;
  long long received = 0;
  ftp.ActionEvents.OnBeforeSend = [&](T_FTP&) { events.push_back("before send"); };
  ftp.ActionEvents.OnDataSent = [&](T_FTP&, t_ftp_mode, int n) { lastSent = n; };
  ftp.ActionEvents.OnDataReceived = [&](T_FTP&, t_ftp_mode, int n) {
    lastReceived = n;
    // A value of zero or less is not a block of data and must not enter the byte count.
    if (n > 0) received += n;
  };
  ftp.ActionEvents.OnActionComplete = [&](T_FTP& f, t_ftp_mode mode) {
    (void)f;
    // Notes the mode as a number, 1 for upload and 0 for download, with the last command sent by
    // then. An extra command between RETR and completion would change the text.
    events.push_back("complete " + std::to_string(mode) + " after " + sent.back());
  };

  ftp.Request.URI = "/file.bin";
  ftp.Request.Mode = tftp_upload;
  ftp.Stream.SetBytes(content);
  ftp.Action();
  EXPECT_EQ(ftp.Last.ReplyCode, 226);
  EXPECT_EQ(lastSent, 0);
  EXPECT_EQ(ftp.Last.Size, static_cast<long long>(c.size));
  EXPECT_EQ(ReadFileBytes(server.File("file.bin")), content);
  EXPECT_FALSE(ftp.Transfer.Busy);

  // Emptied so that the comparison below cannot pass on the bytes left from the upload.
  ftp.Stream.Clear();
  ftp.Request.Mode = tftp_download;
  ftp.Action();
  EXPECT_EQ(ftp.Last.Size, static_cast<long long>(c.size));  // from SIZE
  EXPECT_EQ(ftp.Stream.Bytes(), content);
  // The stream is rewound after a download, so a reader starts at the first byte.
  EXPECT_EQ(ftp.Stream.Position(), 0u);
  EXPECT_EQ(received, static_cast<long long>(c.size));
  EXPECT_LE(lastReceived, 0);
  EXPECT_FALSE(ftp.Transfer.Busy);
  // A completed download needs no ABOR: its final reply is the last one.
  EXPECT_THAT(events, ElementsAre("before send", "complete 1 after STOR /file.bin",
                                  "complete 0 after RETR /file.bin"));
  // Sent ahead, the passive command goes first, so that its reply starts a segment of its own.
  if (c.passive)
    EXPECT_THAT(SentFrom("NOOP"), ElementsAre("NOOP", "PASV", "SIZE /file.bin", "RETR /file.bin"));
  else
    EXPECT_THAT(SentFrom("SIZE"),
                ElementsAre("SIZE /file.bin", ::testing::StartsWith("PORT"), "RETR /file.bin"));
  // PORT carries the four address bytes and then two port bytes, separated by commas. Only the
  // port part varies here, so the check stops after the loopback address.
  if (!c.passive) {
    EXPECT_THAT(SentFrom("PORT").front(), ::testing::StartsWith("PORT 127,0,0,1,"));
  }
}

// Empty and one-byte files cover the ends of the range, and 3 << 20 (3145728 bytes) needs many
// reads and writes. The lambda's result becomes part of the test name, so the names must be unique
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FtpTransferTest,
    ::testing::Values(TransferCase{"EmptyPassive", 0, true, false},
                      TransferCase{"OneBytePassive", 1, true, false},
                      TransferCase{"ThreeMegabytesPassive", 3 << 20, true, false},
                      TransferCase{"EmptyActive", 0, false, false},
                      TransferCase{"OneByteActive", 1, false, false},
                      TransferCase{"ThreeMegabytesActive", 3 << 20, false, false},
                      TransferCase{"ThreeMegabytesPassiveAsync", 3 << 20, true, true},
                      TransferCase{"ThreeMegabytesActiveAsync", 3 << 20, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A large file is sent from its file, never read into memory whole: what arrives must be the
// file, whether blocks move in a loop or on notifications.
TEST_F(FtpClientTest, LargeFileUploadedFromItsFileArrivesWhole) {
  TempDir dir;
  // 41943040 + 4321 = 41947361 bytes. The size is odd, so no even block size divides it and the
  // last block is a partial one.
  const std::string content = Pattern((40 << 20) + 4321);
  WriteFileBytes(dir / "up.bin", content);
  // All four combinations run. The first pair is spelled out so that the element type of the list
  // can be deduced for the others.
  for (auto [passive, async] :
       {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
    SCOPED_TRACE(std::string(passive ? "passive" : "active") + (async ? " async" : ""));
    ftp.Account.Passive = passive;
    ftp.Request.Async = async;
    // Counts bytes and hides the fixture's `sent` list of commands inside this loop.
    long long sent = 0;
    ftp.ActionEvents.OnDataSent = [&](T_FTP&, t_ftp_mode, int n) {
      if (n > 0) sent += n;
    };
    ftp.Request.URI = "/up.bin";
    ftp.Request.Mode = tftp_upload;
    ftp.Stream.LoadFromFile(dir / "up.bin");
    ftp.Action();
    EXPECT_EQ(ftp.Last.ReplyCode, 226);
    EXPECT_EQ(ftp.Last.Size, static_cast<long long>(content.size()));
    EXPECT_EQ(sent, static_cast<long long>(content.size()));
    // Compared inside EXPECT_TRUE so that a failure does not print 40 MiB of content.
    EXPECT_TRUE(ReadFileBytes(server.File("up.bin")) == content);
    EXPECT_EQ(ftp.Stream.Size(), content.size());
  }
}

// A large file is sent straight from disk; one cut short meanwhile must fail the upload with a
// clear error (what the server got is not the file), and the connection must go on working.
TEST_F(FtpClientTest, FileCutShortDuringTheUploadFailsIt) {
  TempDir dir;
  const std::string content = Pattern(24 << 20);
  for (bool async : {false, true}) {
    SCOPED_TRACE(async);
    // Written anew in each pass, because the previous pass left the file cut to 5 MiB.
    WriteFileBytes(dir / "up.bin", content);
    ftp.Request.Async = async;
    bool completed = false;
    ftp.ActionEvents.OnActionComplete = [&](T_FTP&, t_ftp_mode) { completed = true; };
    ftp.ActionEvents.OnDataSent = [&](T_FTP&, t_ftp_mode, int n) {
      // The first block reported cuts the file from 24 MiB to 5 MiB while the upload is under way;
      // later reports would only set the same length again.
      if (n > 0) std::filesystem::resize_file(dir / "up.bin", 5 << 20);
    };
    ftp.Request.URI = "/cut.bin";
    ftp.Request.Mode = tftp_upload;
    ftp.Stream.LoadFromFile(dir / "up.bin");
    ExpectError<EFileError>([&] { ftp.Action(); },
                            AllOf(HasSubstr("zkrátil"), HasSubstr("up.bin")));
    EXPECT_FALSE(completed);
    EXPECT_FALSE(ftp.Transfer.Busy);

    // Both handlers must go before the next upload: one would resize the file again, and the other
    // refers to `completed`, which ends with this pass.
    ftp.ActionEvents.OnDataSent = nullptr;
    ftp.ActionEvents.OnActionComplete = nullptr;
    ftp.Stream.SetBytes("after");
    ftp.Request.URI = "/after.bin";
    ftp.Action();
    EXPECT_EQ(ftp.Last.ReplyCode, 226);
    EXPECT_EQ(ReadFileBytes(server.File("after.bin")), "after");
  }
}

TEST_F(FtpClientTest, MissingFileGives550AndTheConnectionStaysUsable) {
  ftp.Request.URI = "/missing.txt";
  ExpectError<EProtocolError>([&] { ftp.Action(); }, 550);
  EXPECT_EQ(ftp.Last.ReplyCode, 550);
  EXPECT_EQ(ftp.Last.Size, 0);  // SIZE was refused too
  EXPECT_FALSE(ftp.Transfer.Busy);
  EXPECT_TRUE(ftp.Connection.Connected);
  // A 200 here, in place of the 550 before, shows that commands and replies are still in step
  // after the failure.
  ftp.Noop();
  EXPECT_EQ(ftp.Last.ReplyCode, 200);
  EXPECT_EQ(ftp.Transfer.DataSocket, -1);
}

TEST_F(FtpClientTest, UploadIntoAMissingFolderGives550) {
  ftp.Request.URI = "/no/such/folder/x.txt";
  ftp.Request.Mode = tftp_upload;
  ftp.Stream.SetBytes("abc");
  ExpectError<EProtocolError>([&] { ftp.Action(); }, 550);
  EXPECT_FALSE(ftp.Transfer.Busy);
  EXPECT_EQ(ftp.Transfer.DataSocket, -1);
  EXPECT_TRUE(ftp.CheckConnection());
}

TEST_F(FtpClientTest, DeleteRemovesTheFileAndRefusesAMissingOne) {
  WriteFileBytes(server.File("old.txt"), "x");
  ftp.Delete("old.txt");
  EXPECT_EQ(ftp.Last.ReplyCode, 250);
  EXPECT_FALSE(std::filesystem::exists(server.File("old.txt")));
  if (auto e = ExpectError<EProtocolError>([&] { ftp.Delete("old.txt"); }, 550)) {
    // The exception carries the text of the server's reply.
    EXPECT_EQ(ftp.Last.ReplyText, e->what());
  }
}

TEST_F(FtpClientTest, MakeDirPathCreatesMissingLevelsAndReturnsToRoot) {
  ftp.MakeDirPath("a/b/");
  EXPECT_TRUE(std::filesystem::is_directory(server.Root() / "a" / "b"));
  // Each level is first tried with CWD, and MKD follows only when that is refused, then CWD again
  // to enter the new folder. Searching from "CWD a" skips the login, which the call did by itself.
  EXPECT_THAT(SentFrom("CWD a"),
              ElementsAre("CWD a", "MKD a", "CWD a", "CWD b", "MKD b", "CWD b", "CWD /"));
  sent.clear();
  // No final separator: the last level is a folder too; existing levels are entered only.
  ftp.MakeDirPath("a/b/c");
  EXPECT_TRUE(std::filesystem::is_directory(server.Root() / "a" / "b" / "c"));
  EXPECT_THAT(sent, ElementsAre("CWD a", "CWD b", "CWD c", "MKD c", "CWD c", "CWD /"));
  sent.clear();
  // Backslashes separate levels too, and a leading one sends CWD / before the first level.
  ftp.MakeDirPath("\\x\\y");
  EXPECT_TRUE(std::filesystem::is_directory(server.Root() / "x" / "y"));
  EXPECT_EQ(sent, Lines({"CWD /", "CWD x", "MKD x", "CWD x", "CWD y", "MKD y", "CWD y", "CWD /"}));
}

TEST_F(FtpClientTest, MakeDirPathOnAReadOnlyServerNamesTheFolder) {
  FtpServer readOnly("ro", "pw", true);
  ftp.Peer.Hostname = readOnly.Address();
  ftp.Account.Username = "ro";
  ftp.Account.Password = "pw";
  // Creation fails at the first level, so the message names "new" and not the whole path.
  ExpectError<EProtocolError>([&] { ftp.MakeDirPath("new/inner"); }, 550,
                              ::testing::StartsWith("Error creating directory new. "));
}

TEST_F(FtpClientTest, SecondOperationWhileBusyIsRefusedWithoutTouchingTheConnection) {
  WriteFileBytes(server.File("f.bin"), Pattern(200000));
  ftp.Request.URI = "/f.bin";
  std::string refused;
  std::size_t sentBefore = 0;
  ftp.ActionEvents.OnDataReceived = [&](T_FTP& f, t_ftp_mode, int n) {
    // Tries the operations at the first block only; once `refused` holds text, later blocks pass
    // through.
    if (n <= 0 || !refused.empty()) return;
    sentBefore = sent.size();
    // The unary plus turns each captureless lambda into a plain function pointer, giving the list
    // a single element type.
    for (auto op : {+[](T_FTP& x) {
                      TMemoryStream other;
                      x.Download("/f.bin", other);
                    },
                    +[](T_FTP& x) { x.Delete("f.bin"); }, +[](T_FTP& x) { x.MakeDirPath("a"); }}) {
      try {
        op(f);
      } catch (const EProtocolBusy& e) {
        refused += e.what() + std::string(";");
      }
    }
  };
  ftp.Action();
  EXPECT_EQ(refused, "Protocol busy;Protocol busy;Protocol busy;");
  // Nothing was sent after the callback began, neither by the refused calls nor by the rest of the
  // download.
  EXPECT_EQ(Lines(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end()), Lines{});
  EXPECT_EQ(ftp.Stream.Size(), 200000u);
}

TEST_F(FtpClientTest, KonecDuringADownloadBreaksItOffAndTheNextActionRecovers) {
  WriteFileBytes(server.File("big.bin"), Pattern(4 << 20));
  ftp.Request.URI = "/big.bin";
  int blocks = 0;
  ftp.ActionEvents.OnDataReceived = [&](T_FTP& f, t_ftp_mode, int) {
    if (++blocks == 3) f.Konec = true;
  };
  // The code is 0 because no server reply caused the error. Unlike a refused transfer, this one
  // leaves Busy set, and the next Action starts by aborting it.
  ExpectError<EProtocolError>([&] { ftp.Action(); }, 0, "Násilně přerušeno");
  EXPECT_TRUE(ftp.Transfer.Busy);
  ftp.ActionEvents.OnDataReceived = nullptr;
  ftp.Action();  // aborts the broken transfer, then downloads anew
  EXPECT_EQ(ftp.Stream.Bytes(), ReadFileBytes(server.File("big.bin")));
}

TEST_F(FtpClientTest, ListingHoldsTheFolderAndImageModeIsRestored) {
  WriteFileBytes(server.File("one.txt"), "1");
  WriteFileBytes(server.File("two.txt"), "22");
  ftp.Request.Mode = tftp_getdir;
  ftp.Action();
  ASSERT_EQ(ftp.Last.Listing.size(), 2u);
  EXPECT_THAT(ftp.Last.Listing[0] + ftp.Last.Listing[1], HasSubstr("one.txt"));
  EXPECT_THAT(ftp.Last.Listing[0] + ftp.Last.Listing[1], HasSubstr("two.txt"));
  EXPECT_EQ(sent, Lines({"USER tranzo", "PASS ******", "CWD /", "TYPE I", "PASV", "TYPE A",
                         "LIST .", "TYPE I"}));
  sent.clear();
  try {
    ftp.GetDir("/missing");
  } catch (const EProtocolError&) {
  }
  EXPECT_EQ(sent, Lines({"PASV", "TYPE A", "LIST /missing", "TYPE I"}));
}

TEST_F(FtpClientTest, ChangingTheHostnameLogsOut) {
  ftp.Login();
  ftp.SetHostname(server.Address());
  EXPECT_TRUE(ftp.Connection.Connected);
  // An extra digit makes the address differ, for example port 2121 becomes 21210. Nothing connects
  // to it: the only new command is QUIT.
  ftp.SetHostname("127.0.0.1:" + std::to_string(server.Port()) + "0");
  EXPECT_FALSE(ftp.Connection.Connected);
  EXPECT_EQ(sent, Lines({"USER tranzo", "PASS ******", "CWD /", "TYPE I", "QUIT"}));
}

TEST_F(FtpClientTest, ThroughAnFtpProxyTheServerIsNamedInTheLogin) {
  FtpProxy proxy;
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  ftp.Account.Proxy = proxyAddress;
  const std::string content = Pattern(100000);
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // Each pass ends with a logout and so logs in again; clearing both lists lets it be checked
    // from its own first line.
    sent.clear();
    trace.clear();
    ftp.Account.Passive = passive;
    ftp.Request.URI = "/p.bin";
    ftp.Request.Mode = tftp_upload;
    ftp.Stream.SetBytes(content);
    ftp.Action();
    EXPECT_EQ(ReadFileBytes(server.File("p.bin")), content);
    ftp.Request.Mode = tftp_download;
    ftp.Action();
    EXPECT_EQ(ftp.Stream.Bytes(), content);
    ftp.Logout();
    // Logged in to the proxy, naming the real server; the settings still name it afterwards,
    // so the next login goes the same way.
    const auto dataConnection = passive ? Matcher<const std::string&>("PASV") : StartsWith("PORT ");
    // In both modes the data connection command comes after SIZE here, whereas a direct passive
    // download sends PASV before it. PORT is matched by its start only, since its port changes
    // with each transfer.
    EXPECT_THAT(sent, ElementsAre("USER tranzo@" + server.Address(), "PASS ******", "CWD /",
                                  "TYPE I", dataConnection, "STOR /p.bin", "NOOP", "SIZE /p.bin",
                                  dataConnection, "RETR /p.bin", "QUIT"));
    EXPECT_THAT(trace.front(), HasSubstr("Opened output socket " + std::to_string(proxy.Port())));
    EXPECT_EQ(ftp.Peer.Hostname, server.Address());
    EXPECT_EQ(ftp.Account.Proxy, proxyAddress);
  }
}

TEST_F(FtpClientTest, AProxyWithoutPortIsDroppedAndTheServerReachedDirectly) {
  ftp.Account.Proxy = "127.0.0.1";
  ftp.Login();
  // The user name without "@" and the server's address shows that the proxy form of the login was
  // not used.
  EXPECT_EQ(sent, Lines({"USER tranzo", "PASS ******", "CWD /", "TYPE I"}));
  EXPECT_THAT(trace.front(), HasSubstr("Opened output socket " + std::to_string(server.Port())));
  EXPECT_EQ(ftp.Account.Proxy, "");
}

}  // namespace
