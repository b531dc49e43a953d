// The preparation of a run (dialling, the secure session) and the actions that end every run,
// with the run's services recorded in the order they are called.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "interp_harness.h"

using interp_test::RunFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Answer = UiHost::Answer;

namespace {

// Each hook appends a word to calls, so one comparison with ElementsAre checks both what ran and
// in what order. The hooks capture this and read connected, dialWorks and sessionCode when they
// are called, so a test can set these after SetUp, even between two runs.
class RunPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the upload leaves a mark in calls; the note is there as a second command that needs no
    // transfer.
    f.LoadLines({"Prikaz_U=2;Odešli;1;a.txt;a.txt", "Prikaz_N=0;Poznámka;1"});
    f.Log.SaveToFile = true;
    interp_test::FakeServices& s = f.Services;
    s.IsDialUpConnectedHook = [this] { return connected; };
    s.ConnectDialUpHook = [this](std::string& profile, int attempts) {
      calls.push_back("dial " + profile + " " + std::to_string(attempts));
      return dialWorks;
    };
    s.HangUpDialUpHook = [this] {
      // No test expects "hang up, log open", so a hang-up made while the log is still open fails
      // the comparison. This is why SetUp turns on saving the log to a file.
      calls.push_back(f.Log.Opened() ? "hang up, log open" : "hang up");
    };
    s.OpenSecureSessionHook = [this](int& code, std::string& message) {
      calls.push_back("open session");
      code = sessionCode;
      // The message is the same for every code. A test can therefore tell whether the reason shown
      // came from here or from CryptoErrorTextHook.
      message = "server said no";
      return sessionCode == 0;
    };
    s.CloseSecureSessionHook = [this] { calls.push_back("close session"); };
    s.CryptoErrorTextHook = [](int code) { return "crypto error " + std::to_string(code); };
    s.AbortFtpHook = [this] { calls.push_back("abort ftp"); };
    s.FtpLogoutHook = [this] { calls.push_back("logout"); };
    s.ClearCookiesHook = [this] { calls.push_back("clear cookies"); };
    // Stands in for the real upload and records whether the command context says the transfer is
    // encrypted, which shows whether the session opened earlier reached the command.
    f.Interp.Handlers.Register(pk_Upload, [this](const TPrikaz&, TCommandContext& ctx) {
      calls.push_back(ctx.SecureTransfer() ? "upload encrypted" : "upload plain");
      return TCommandOutcome::Succeeded;
    });
  }

  RunFixture f;
  std::vector<std::string> calls;
  bool connected = false;
  bool dialWorks = true;
  int sessionCode = 0;
};

TEST_F(RunPreparation, DialsAndOpensTheSessionFirstAndEndsInOrder) {
  f.Soubor.DialUpEnabled = f.Soubor.AutoDial = f.Soubor.Encrypting = true;
  f.Soubor.DialUpName = "Shop";
  f.Run();
  // The dial entry is the profile name and then the number of attempts, here 3. The log out comes
  // before the session is closed, and the line is dropped last because both may still need it.
  EXPECT_THAT(calls, ElementsAre("clear cookies", "dial Shop 3", "open session", "upload encrypted",
                                 "logout", "close session", "hang up"));
  EXPECT_TRUE(f.Ui.Questions.empty());
}

TEST_F(RunPreparation, EmptyScriptStillDialsAndHangsUp) {
  f.Commands.Clear();
  f.Soubor.DialUpEnabled = f.Soubor.AutoDial = true;
  f.Run();
  // The two spaces in "dial  3" surround an empty profile name, as DialUpName is not set here.
  EXPECT_THAT(calls, ElementsAre("clear cookies", "dial  3", "logout", "hang up"));
  EXPECT_EQ(f.Log.Count(), 0);
}

TEST_F(RunPreparation, ConnectedAlreadyOrNotAskedToDialMeansNoDialling) {
  f.Soubor.DialUpEnabled = f.Soubor.AutoDial = true;
  connected = true;
  f.Run();
  EXPECT_THAT(calls, ElementsAre("clear cookies", "upload plain", "logout", "hang up"));

  // The hooks only append, so the entries of the first run must go before the second is compared.
  calls.clear();
  connected = false;
  f.Soubor.AutoDial = false;
  f.Run();
  // Hung up at the end all the same: the connection is the shop's.
  EXPECT_THAT(calls, ElementsAre("clear cookies", "upload plain", "logout", "hang up"));
}

TEST_F(RunPreparation, FailedDialRunsNoCommandButEndsTheRun) {
  f.Soubor.DialUpEnabled = f.Soubor.AutoDial = true;
  dialWorks = false;
  f.Run();
  // A failed dial still gets its hang-up, and the upload is missing although it is enabled.
  EXPECT_THAT(calls, ElementsAre("clear cookies", "dial  3", "logout", "hang up"));
  EXPECT_THAT(f.Condensed(), ElementsAre("Spojeni nelze navazat, koncim<br>"));
}

TEST_F(RunPreparation, MachineWithoutDialUpSkipsTheDialAndRuns) {
  f.Soubor.DialUpEnabled = f.Soubor.AutoDial = true;
  // Replaces just this one service; the recording hooks from SetUp stay, so the hang-up is still
  // seen.
  f.Services.IsDialUpAvailable = [] { return false; };
  f.Run();
  EXPECT_THAT(calls, ElementsAre("clear cookies", "upload plain", "logout", "hang up"));
  EXPECT_EQ(f.Condensed().front(),
            "Vytáčené připojení není k dispozici, pokračuji bez vytáčení<br>");

  // No dial-up service at all is the same machine.
  calls.clear();
  // This drops every hook set in SetUp, so only the cookie hook is put back and no logout or
  // hang-up can be recorded. The upload handler belongs to the interpreter and survives.
  f.Services = interp_test::FakeServices();
  f.Services.ClearCookiesHook = [this] { calls.push_back("clear cookies"); };
  f.Run();
  EXPECT_THAT(calls, ElementsAre("clear cookies", "upload plain"));
}

TEST_F(RunPreparation, RefusedSessionAsksWithNoAsTheDefault) {
  struct Case {
    const char* name;
    int code;
    Answer reply;
    // The text expected in both the question and the log: for code 105 the server's own message,
    // for code 7 the text made from the code.
    std::string reason;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"server refuses, stop",
       105,
       Answer::No,
       "server said no",
       {"clear cookies", "open session", "logout"}},
      {"crypto fails, go on plain",
       7,
       Answer::Yes,
       "crypto error 7",
       {"clear cookies", "open session", "upload plain", "logout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // Questions and defaults pile up like calls, and each case expects exactly one of each.
    f.Ui.Questions.clear();
    f.Ui.Defaults.clear();
    f.Soubor.Encrypting = true;
    sessionCode = c.code;
    f.Ui.Reply = c.reply;
    f.Run();
    // No "close session" is expected in either case, since a refused session was never opened.
    EXPECT_THAT(calls, ElementsAreArray(c.calls));
    EXPECT_THAT(
        f.Ui.Questions,
        ElementsAre(c.reason +
                    "\r\nBezpečná komunikace nemůže být navázána. Pokračovat nešifrovaně?"));
    EXPECT_THAT(f.Ui.Defaults, ElementsAre(Answer::No));
    ASSERT_GE(f.Log.Count(), 1);
    // Index 0 holds the new reason in the second case too, so each run has to start with a fresh
    // log.
    EXPECT_EQ(f.Log[0], "Error initializing secure connection. " + c.reason + "\r\n<br>");
  }
}

TEST_F(RunPreparation, SessionOnlyWhenAnEnabledTransferNeedsIt) {
  f.Soubor.Encrypting = true;
  // With the upload disabled only the note is left to run, and encryption being switched on is not
  // enough to open a session.
  f.Commands[0].Enabled = false;
  f.Run();
  EXPECT_THAT(calls, ElementsAre("clear cookies", "logout"));
}

// Each command that moves a file by FTP needs the session on its own; a remote delete moves
// nothing and needs none.
TEST_F(RunPreparation, EveryKindThatMovesAFileOpensTheSession) {
  const std::pair<const char*, bool> cases[] = {
      {"Prikaz_D=1;Stáhni;1;a.txt;a.txt", true}, {"Prikaz_U=2;Odešli;1;a.txt;a.txt", true},
      {"Prikaz_B=13;Dávka;1;a.lst;b.lst", true}, {"Prikaz_S=15;Stáhni dávku;1;a.lst;b.lst", true},
      {"Prikaz_R=14;Smaž;1;a.txt", false},
  };
  for (const auto& [line, opens] : cases) {
    SCOPED_TRACE(line);
    f.LoadLines({line});
    f.Soubor.Encrypting = true;
    calls.clear();
    f.Run();
    // Only the session entries are counted, so the case does not depend on what else the various
    // kinds record.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open session"), opens ? 1 : 0);
  }
}

TEST_F(RunPreparation, ErrorEscapingTheLoopStillEndsTheRunAndReachesTheCaller) {
  // AutoDial stays off, so the hang-up expected below comes without any dial before it.
  f.Soubor.DialUpEnabled = true;
  f.Ui.OnPump = [] { throw std::runtime_error("window gone"); };
  EXPECT_THROW(f.Run(), std::runtime_error);
  EXPECT_THAT(calls, ElementsAre("clear cookies", "logout", "hang up"));
  // The run is left by an exception here, yet its state must be reset just as after a normal end.
  EXPECT_FALSE(f.Interp.Running());
  EXPECT_EQ(f.Interp.CondStack, nullptr);
}

TEST_F(RunPreparation, StopRequestAbortsTheFtpClientBeforeTheLogout) {
  // The request comes from inside the message pump, as a click during a run would. The upload is
  // absent from calls below, so the stop takes effect before the first command.
  f.Ui.OnPump = [this] {
    if (f.Interp.Running()) f.Interp.RunOrStop();
  };
  f.Run();
  EXPECT_THAT(calls, ElementsAre("clear cookies", "abort ftp", "logout"));
  EXPECT_TRUE(f.Condensed().empty());
  EXPECT_EQ(f.Ui.Status.back(), "Přerušeno");
}

}  // namespace
