// The connect and hang-up commands over the simulated library: profile choice, credentials,
// attempts with a shortened time-out, a stop during the wait, and the connection tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "dialup/modem_commands.h"
#include "log/log_writers.h"
#include "log/my_log.h"
#include "sim_home.h"

using dialup_test::SimHome;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Stands in for the user's side of a dial. It answers the chooser and the login prompt from fields
// the test sets beforehand, and keeps status texts, window changes and offered lists in call
// order, so that a test can compare the whole sequence afterwards.
class DialUi : public UiHost {
 public:
  void ProcessMessages() override {
    // Counted before the hook runs, so OnPump sees the number of the current pump, starting at 1.
    ++Pumps;
    if (OnPump) OnPump();
  }
  void SetStatusText(const std::string& text) override { Status.push_back(text); }
  void ShowDialWindow(bool visible, const std::string& text) override {
    // A hide is recorded without its text, so tests match it as plain "hide" whatever text came
    // with it.
    Window.push_back(visible ? "show " + text : "hide");
  }
  int ChooseProfile(const std::vector<std::string>& entries) override {
    Offered.push_back(entries);
    return Choice;
  }
  bool AskLogin(std::string& user, std::string& password, std::string&) override {
    // The name passed in is recorded before it is overwritten, so a test can see what the program
    // proposed. The fields are filled in even when LoginOk is false; only the return value tells a
    // cancelled prompt.
    Logins.push_back(user);
    user = LoginUser;
    password = LoginPassword;
    return LoginOk;
  }

  std::function<void()> OnPump;
  long Pumps = 0;
  std::vector<std::string> Status;
  std::vector<std::string> Window;
  std::vector<std::vector<std::string>> Offered;
  // An index into the offered entries; -1 means the chooser was cancelled.
  int Choice = -1;
  std::vector<std::string> Logins;
  std::string LoginUser = "jan";
  std::string LoginPassword = "heslo";
  bool LoginOk = true;
};

// The part of a running script that the commands see. The result and stop flags are public, so a
// test can preset them and read them back; the UI is held by reference and must outlive this
// object.
class FakeRun : public TCommandContext {
 public:
  explicit FakeRun(UiHost& ui) : ui_(ui) {}
  bool Result() const override { return result; }
  void SetResult(bool value) override { result = value; }
  bool AbortRequested() const override { return abort; }
  bool SecureTransfer() const override { return false; }
  TMyLog& Log() override { return log; }
  UiHost& Ui() override { return ui_; }

  bool result = true;
  bool abort = false;
  TMyLog log;

 private:
  UiHost& ui_;
};

class ModemCommands : public ::testing::Test {
 protected:
  // The default for tests that write no scenario of their own: one entry with a stored password
  // that reports state 14 without delay or error.
  void SetUp() override { home.Scenario({"entry|Shop|jan|tajne", "step|Shop|0|14|0"}); }

  // The component set up as at start-up, with the waits shortened.
  void Start() {
    modem.SetUp(library);
    // Asserted first because the next line uses the pointer that DialUp() returns.
    ASSERT_TRUE(modem.Available());
    modem.DialUp()->HangUpWaitMs = 0;
    // Long enough for the 150 delay of the successful dial, far too short for the steps delayed by
    // 5000.
    modem.DialTimeoutMs = 300;
    modem.PollMs = 1;
  }
  std::vector<std::string> Log() const { return run.log.Items(); }

  // Members are built in this order and destroyed in reverse. The environment is therefore set
  // before the library object exists, and modem goes before the soubor and run it was given.
  SimHome home;
  TRasLibrary library;
  DialUi ui;
  FakeRun run{ui};
  TSoubor soubor;
  TModemCommands modem{soubor, run};
};

TEST_F(ModemCommands, DialReachingAuthenticatedSucceedsWithOneAttempt) {
  // State 14 is enough for success: the scenario goes on to 8192, but the log checked below ends
  // with 14, because the wait is over by then.
  home.Scenario({"entry|Shop|jan|tajne", "step|Shop|5|0|0", "step|Shop|0|2|0", "step|Shop|150|14|0",
                 "step|Shop|0|8192|0"});
  Start();
  std::string profile = "Shop";
  EXPECT_TRUE(modem.ConnectDialUp(profile, 3));
  EXPECT_TRUE(run.result);
  EXPECT_THAT(Log(), ElementsAre("Dial state #0, Otevírá se port<br>",
                                 "Dial state #2, Vytáčení...<br>", "Dial state #14, Ověřeno<br>"));
  EXPECT_EQ(ui.Status.front(), "Navazuji spojení „Shop“.");
  // Only the fixed part of the countdown is matched; the time left depends on how fast the test
  // runs.
  EXPECT_THAT(ui.Status, Contains(HasSubstr("Probíhá připojování. Zbývá ")));
  EXPECT_EQ(ui.Status.back(), "Spojení navázáno");
  // The first "show " has no text because the window opens before any state has been reported.
  EXPECT_THAT(ui.Window, ElementsAre("show ", "show Otevírá se port", "show Vytáčení...",
                                     "show Ověřeno", "hide"));
  // A single call although three attempts were allowed. The journal notes that a password was
  // given, not what it was.
  EXPECT_THAT(home.Journal("RasDialA"), ElementsAre("RasDialA Shop async user=jan password=given"));
  // Only the hang-up that starts every connect: the new connection stays up.
  EXPECT_THAT(home.Journal("RasHangUpA"), ElementsAre("RasHangUpA 0"));
  EXPECT_TRUE(modem.IsDialUpConnected());
  EXPECT_TRUE(modem.IsDialUpConnectionPresent());
  ASSERT_EQ(modem.ActiveConnections.size(), 1u);
  EXPECT_EQ(modem.ActiveConnections[0].EntryName, "Shop");
  EXPECT_EQ(modem.ActiveConnections[0].DeviceName, "Simulated modem");
  EXPECT_EQ(modem.ActiveConnections[0].StatusString, "Spojeno");
}

TEST_F(ModemCommands, EmptyProfileOpensTheChooser) {
  home.Scenario({"entry|Shop|jan|tajne", "entry|Home|eva|x", "step|Home|0|14|0"});
  Start();
  std::string profile;
  ui.Choice = -1;  // Storno
  EXPECT_FALSE(modem.ConnectDialUp(profile, 3));
  EXPECT_FALSE(run.result);
  EXPECT_THAT(ui.Offered, ElementsAre(ElementsAre("Shop", "Home")));
  EXPECT_THAT(ui.Window, ElementsAre("show ", "hide"));
  EXPECT_THAT(home.Journal("RasDialA"), IsEmpty());
  // Still empty after the cancel, so the next call opens the chooser again.
  EXPECT_EQ(profile, "");

  // The second of the offered entries, Shop and Home.
  ui.Choice = 1;
  EXPECT_TRUE(modem.ConnectDialUp(profile, 3));
  EXPECT_EQ(profile, "Home");  // the choice goes back to the caller
  EXPECT_THAT(home.Journal("RasDialA"), ElementsAre("RasDialA Home async user=eva password=given"));
}

TEST_F(ModemCommands, ProfileDifferingOnlyInLetterCaseIsDialledAsWritten) {
  home.Scenario({"entry|Shop|jan|tajne", "entry|Příjem|jan|tajne", "step|Shop|0|14|0"});
  Start();
  std::string profile = "sHOP";
  EXPECT_TRUE(modem.ConnectDialUp(profile, 1));
  // The caller's spelling is kept and dialled, while user=jan in the journal shows that the entry
  // Shop was found for it.
  EXPECT_EQ(profile, "sHOP");
  EXPECT_THAT(home.Journal("RasDialA"), ElementsAre("RasDialA sHOP async user=jan password=given"));
  // Czech letters compare without case as well.
  profile = "PŘÍJEM";
  // The scenario has no step for this entry, so the result is not checked. What matters is that
  // the name was matched, which shows in the chooser staying closed.
  modem.ConnectDialUp(profile, 1);
  EXPECT_THAT(ui.Offered, IsEmpty());
}

TEST_F(ModemCommands, LoginIsAskedOnceAndReusedForLaterDials) {
  // The library keeps no passwords, so every dial needs one from the program.
  home.Scenario({"entry|Shop|petr|", "keep-passwords|0", "step|Shop|0|14|0"});
  Start();
  std::string profile = "Shop";
  EXPECT_TRUE(modem.ConnectDialUp(profile, 1));
  // This dial takes the credentials kept in soubor from the first one, so nobody is asked again.
  // They are still handed to the library anew, hence two pairs of calls in the journal below.
  EXPECT_TRUE(modem.ConnectDialUp(profile, 1));
  EXPECT_THAT(ui.Logins, ElementsAre("petr"));  // asked once, with the entry's user name
  EXPECT_EQ(soubor.DialUpUserName, "jan");
  EXPECT_EQ(soubor.DialUpPassword, "heslo");
  EXPECT_THAT(
      home.Journal("RasSetEntryDialParamsA"),
      ElementsAre("RasSetEntryDialParamsA Shop user=jan", "RasSetEntryDialParamsA Shop password",
                  "RasSetEntryDialParamsA Shop user=jan", "RasSetEntryDialParamsA Shop password"));

  // Cancelled, or no password given: the command fails quietly and dials nothing.
  soubor.DialUpPassword.clear();
  // With the kept password cleared the program has to ask again. The first round cancels the
  // prompt although "x" is filled in, the second confirms it with an empty password; the number of
  // dials stays at the two made above.
  for (bool ok : {false, true}) {
    ui.LoginOk = ok;
    ui.LoginPassword = ok ? "" : "x";
    EXPECT_FALSE(modem.ConnectDialUp(profile, 1));
    EXPECT_EQ(ui.Window.back(), "hide");
  }
  EXPECT_EQ(home.Journal("RasDialA").size(), 2u);
}

TEST_F(ModemCommands, EveryAttemptTimingOutIsLoggedAndHungUp) {
  // State 0 comes at once and 14 only after 5000, so each attempt runs into the 300 ms limit.
  home.Scenario({"entry|Shop|jan|tajne", "step|Shop|0|0|0", "step|Shop|5000|14|0"});
  Start();
  std::string profile = "Shop";
  EXPECT_FALSE(modem.ConnectDialUp(profile, 3));
  EXPECT_FALSE(run.result);
  std::vector<std::string> failures;
  // The log also holds lines for the states reached, so only the lines that begin with the failure
  // text are compared.
  for (const std::string& line : Log())
    if (line.rfind("Spojení nenavázáno", 0) == 0) failures.push_back(line);
  EXPECT_THAT(failures, ElementsAre("Spojení nenavázáno, chyba: <br>\r\nVypršel timeout<br>",
                                    "Spojení nenavázáno, chyba: <br>\r\nVypršel timeout<br>",
                                    "Spojení nenavázáno, chyba: <br>\r\nVypršel timeout<br>"));
  // The first attempt's text carries no number; the later ones count from 2 up to the limit of 3
  // passed in.
  EXPECT_THAT(ui.Status, Contains("Navazuji spojení „Shop“, pokus č. 2"));
  EXPECT_THAT(ui.Status, Contains("Navazuji spojení „Shop“, pokus č. 3"));
  EXPECT_THAT(ui.Status, Not(Contains("Navazuji spojení „Shop“, pokus č. 4")));
  EXPECT_EQ(ui.Status.back(), "Spojení se nepodařilo navázat");
  EXPECT_EQ(home.Journal("RasDialA").size(), 3u);
  // Each attempt's dial is hung up by the next connect step, the last by the failure.
  const auto hangUps = home.Journal("RasHangUpA");
  ASSERT_FALSE(hangUps.empty());
  // A hang-up with nothing dialled is journalled with 0, so another number at the end shows that
  // the last dial itself was hung up.
  EXPECT_NE(hangUps.back(), "RasHangUpA 0");
  EXPECT_EQ(ui.Window.back(), "hide");
}

TEST_F(ModemCommands, RefusedDialLogsTheLibrarysTextForEachAttempt) {
  // Here the dial call itself is refused and no state follows. The error text exists only in the
  // scenario, so finding it in the log shows that it came from the library. Two attempts give two
  // lines each.
  home.Scenario({"entry|Shop|jan|tajne", "refuse|Shop|633", "error-text|633|Port obsazen"});
  Start();
  std::string profile = "Shop";
  EXPECT_FALSE(modem.ConnectDialUp(profile, 2));
  EXPECT_THAT(Log(), ElementsAre("Dial state #633, Error: Port obsazen<br>",
                                 "Spojení nenavázáno, chyba: <br>\r\nPort obsazen<br>",
                                 "Dial state #633, Error: Port obsazen<br>",
                                 "Spojení nenavázáno, chyba: <br>\r\nPort obsazen<br>"));
}

TEST_F(ModemCommands, StopDuringTheWaitEndsWithoutAnotherAttempt) {
  home.Scenario({"entry|Shop|jan|tajne", "step|Shop|5000|14|0"});
  Start();
  // Raised above the step's delay of 5000, so that neither a time-out nor state 14 comes before
  // the stop.
  modem.DialTimeoutMs = 10000;
  ui.OnPump = [this] {
    if (ui.Pumps == 20) run.abort = true;
  };
  std::string profile = "Shop";
  EXPECT_FALSE(modem.ConnectDialUp(profile, 3));
  EXPECT_THAT(Log(), ElementsAre("Spojení nenavázáno, chyba: <br>\r\nPřerušeno<br>"));
  EXPECT_EQ(home.Journal("RasDialA").size(), 1u);
  // A loose bound that holds on a slow machine too: the wait should end soon after pump 20, while
  // sitting out the whole delay at 1 ms a poll could take thousands of pumps.
  EXPECT_LT(ui.Pumps, 1000);
}

TEST_F(ModemCommands, HangUpWithNothingDialledFails) {
  Start();
  // Set to true so that the false below can only come from the hang-up.
  run.result = true;
  modem.HangUpDialUp();
  EXPECT_FALSE(run.result);
  EXPECT_THAT(home.Journal("RasHangUpA"), ElementsAre("RasHangUpA 0"));
}

TEST_F(ModemCommands, WithoutTheLibraryNothingDials) {
  // The library file is removed before SetUp looks for it. Start() cannot be used here because it
  // asserts that dialling is available.
  std::filesystem::remove(home / "librasapi32.so");
  modem.SetUp(library);
  EXPECT_FALSE(modem.Available());
  std::string profile = "Shop";
  run.result = true;
  EXPECT_FALSE(modem.ConnectDialUp(profile, 3));
  EXPECT_THAT(ui.Status, ElementsAre("Spojení nelze navázat."));
  EXPECT_THAT(ui.Window, IsEmpty());
  // Set again so that the false below is the hang-up's own and not left over from the failed
  // connect.
  run.result = true;
  modem.HangUpDialUp();
  EXPECT_FALSE(run.result);
  EXPECT_FALSE(modem.IsDialUpConnected());
  EXPECT_FALSE(modem.IsDialUpConnectionPresent());
}

TEST_F(ModemCommands, ConnectionTestsTellConnectedFromPresent) {
  // A connection in state 2 is listed but not yet up, so it counts as present only; 8192 counts as
  // connected.
  home.Scenario({"entry|Shop||", "connection|Shop|2|0"});
  Start();
  EXPECT_FALSE(modem.IsDialUpConnected());
  EXPECT_TRUE(modem.IsDialUpConnectionPresent());
  // Rewritten while the library stays loaded: each test must ask for the connections anew instead
  // of keeping an earlier answer.
  home.Scenario({"entry|Shop||", "connection|Shop|8192|0"});
  EXPECT_TRUE(modem.IsDialUpConnected());
  home.Scenario({"entry|Shop||"});
  EXPECT_FALSE(modem.IsDialUpConnectionPresent());
  EXPECT_THAT(modem.ActiveConnections, IsEmpty());
}

TEST_F(ModemCommands, CommandsRegisteredForKindsNineAndTen) {
  Start();
  TCommandHandlers handlers;
  RegisterModemCommands(handlers, modem);
  TPrikaz dial;
  dial.Kind = pk_Dial;
  dial.Strings[0] = "shop";
  // Even a negative number here must lead to a dial: the command succeeds and leaves a line to
  // hang up.
  dial.Ints[0] = -2;
  handlers.Call(pk_Dial, dial, run);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(dial.Strings[0], "shop");
  TPrikaz hangUp;
  hangUp.Kind = pk_HangUp;
  handlers.Call(pk_HangUp, hangUp, run);
  EXPECT_TRUE(run.result);
  // The 0 is the hang-up that starts the connect, the 1 is the hang-up command ending the dialled
  // line.
  EXPECT_THAT(home.Journal("RasHangUpA"), ElementsAre("RasHangUpA 0", "RasHangUpA 1"));
}

}  // namespace

namespace {

// A failed connect or hang-up command says why, for standard error and the run's summary.
TEST_F(ModemCommands, FailedCommandsReturnWhyTheyFailed) {
  home.Scenario({"entry|Shop|jan|tajne", "refuse|Shop|633", "error-text|633|Port obsazen"});
  Start();
  TCommandHandlers handlers;
  RegisterModemCommands(handlers, modem);
  TPrikaz dial;
  dial.Kind = pk_Dial;
  dial.Strings[0] = "Shop";
  dial.Ints[0] = 1;
  const TCommandResult dialled = handlers.Call(pk_Dial, dial, run);
  EXPECT_EQ(dialled.Outcome, TCommandOutcome::Failed);
  // The cause joins the general message with the library's text for the last error in brackets.
  EXPECT_EQ(dialled.Cause, "Spojení se nepodařilo navázat (Port obsazen)");

  // The failed dial was hung up already: nothing is left to hang up.
  TPrikaz hangUp;
  hangUp.Kind = pk_HangUp;
  const TCommandResult hungUp = handlers.Call(pk_HangUp, hangUp, run);
  EXPECT_EQ(hungUp.Outcome, TCommandOutcome::Failed);
  EXPECT_EQ(hungUp.Cause, "Spojení nelze zavěsit.");
}

}  // namespace
