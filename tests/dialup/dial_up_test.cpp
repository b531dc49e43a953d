// The dial-up component against the simulated remote-access library: loading by name, the
// phone book, synchronous and asynchronous dials, errors, the state texts and the hang-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dialup/dial_up.h"
#include "sim_home.h"

using dialup_test::Libraries;
using dialup_test::SimHome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Listing the entries is what makes the library load, so a load failure surfaces here as an
// exception. The returned code is ignored: "no error" means just that nothing was thrown.
std::string LoadError(TDialUp& dialUp) {
  try {
    dialUp.GetEntries();
  } catch (const ERasLibraryError& e) {
    return e.what();
  }
  return "no error";
}

TEST(RasLibrary, LoadsByNameFallingBackToTheSecondLibrary) {
  // Each pair in libraries names a simulator build and the file name it is installed under. rnaph
  // tells whether the second library is the one in use afterwards, so it is false in the last case
  // too, where that library is present but lacks the function.
  struct Case {
    const char* name;
    Libraries libraries;
    const char* error;
    bool rnaph;
  };
  const Case cases[] = {
      {"no library", {}, "Chyba při otevírání knihovny rasapi.dll", false},
      {"function missing, no second library",
       {{"ras_simulator_partial", "librasapi32.so"}},
       "Chyba při otevírání knihovny rnaph.dll",
       false},
      {"function missing, second library has it",
       {{"ras_simulator_partial", "librasapi32.so"}, {"ras_simulator", "librnaph.so"}},
       "no error",
       true},
      {"function missing from both",
       {{"ras_simulator_partial", "librasapi32.so"}, {"ras_simulator_partial", "librnaph.so"}},
       "Funkce RasEnumEntriesA nenalezena!",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Home, library and component are new for each case, so a library loaded in one case cannot
    // satisfy the next.
    SimHome home(c.libraries);
    home.Scenario({"entry|Shop||"});
    TRasLibrary library;
    TDialUp dialUp(library);
    EXPECT_EQ(LoadError(dialUp), c.error);
    EXPECT_EQ(library.RnaphLoaded(), c.rnaph);
  }
}

TEST(RasLibrary, FunctionMissingFromTheLoadedLibraryIsNamed) {
  SimHome home(Libraries{{"ras_simulator_partial", "librasapi32.so"}});
  home.Scenario({"entry|Shop|jan|"});
  TRasLibrary library;
  TDialUp dialUp(library);
  dialUp.Entry = "Shop";
  std::string user;
  EXPECT_EQ(dialUp.GetEntryUserName(user), 0);  // loads the library: it has this one
  EXPECT_EQ(user, "jan");
  // The same installation gave the rnaph.dll message in the test above. Here the first library is
  // already in use after the user name call, so the component stays with it and names the missing
  // function instead of looking for a second library.
  EXPECT_EQ(LoadError(dialUp), "Funkce RasEnumEntriesA nenalezena!");
}

// The handlers set here write to one list, so a test can check the order between different kinds
// of event. OnNotConnected is left unset; a test that expects it installs its own.
class DialUpSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dialUp.HangUpWaitMs = 0;
    dialUp.OnDialing = [this] { events.push_back("dialing"); };
    dialUp.OnConnect = [this] { events.push_back("connect"); };
    dialUp.OnError = [this](int code, const std::string& text) {
      events.push_back("error " + std::to_string(code) + " " + text);
    };
    dialUp.OnAsyncEvent = [this](int state, int error, const std::string& text) {
      events.push_back("state " + std::to_string(state) + " " + std::to_string(error) + " " + text);
    };
  }

  // Delivers events as the pump would, until `count` arrived or the time is up.
  void Pump(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // A timeout is not reported here; the caller's check of events shows what is missing. Reaching
    // count ends the loop at once, so a test for the absence of events must ask for more than it
    // expects.
    while (events.size() < count && std::chrono::steady_clock::now() < end) {
      dialUp.TimerTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  SimHome home;
  TRasLibrary library;
  // Declared after library, which it uses, so it is built later and destroyed first.
  TDialUp dialUp{library};
  std::vector<std::string> events;
};

TEST_F(DialUpSim, ListsTheEntriesInOrder) {
  home.Scenario({"entry|Shop||", "entry|Příjem dat||"});
  std::vector<std::string> seen;
  dialUp.OnEntryGet = [&](const std::string& name) { seen.push_back(name); };
  EXPECT_EQ(dialUp.GetEntries(), 0);
  EXPECT_THAT(dialUp.Entries(), ElementsAre("Shop", "Příjem dat"));
  EXPECT_THAT(seen, ElementsAre("Shop", "Příjem dat"));

  // The failed listing must also drop the two names kept from the successful one.
  home.Scenario({"entry|Shop||", "enum-error|610"});
  EXPECT_EQ(dialUp.GetEntries(), 610);
  EXPECT_THAT(dialUp.Entries(), IsEmpty());
}

TEST_F(DialUpSim, AsyncDialReportsEveryStateInOrderOnTheCallersThread) {
  // The last two fields of a step are the state and the error: "step|Shop|20|14|0" arrives as
  // state 14 with error 0.
  home.Scenario({"entry|Shop|jan|tajne", "step|Shop|5|0|0", "step|Shop|0|2|0", "step|Shop|20|14|0",
                 "step|Shop|0|8192|0"});
  dialUp.Language = TLanguage::Czech;
  dialUp.Entry = "Shop";
  // Otherwise "dialing" would count as one of the four events and Pump(4) would return after three
  // states.
  dialUp.OnDialing = nullptr;
  const auto caller = std::this_thread::get_id();
  std::vector<std::thread::id> threads;
  dialUp.OnAsyncEvent = [&](int state, int error, const std::string& text) {
    threads.push_back(std::this_thread::get_id());
    events.push_back(std::to_string(state) + " " + std::to_string(error) + " " + text);
  };
  EXPECT_EQ(dialUp.Dial(), 0);
  Pump(4);
  EXPECT_THAT(events, ElementsAre("0 0 Otevírá se port", "2 0 Vytáčení...", "14 0 Ověřeno",
                                  "8192 0 Spojeno"));
  for (auto id : threads) EXPECT_EQ(id, caller);
  EXPECT_THAT(home.Journal("RasDialA"), ElementsAre("RasDialA Shop async user=jan password=given"));

  bool connected = false;
  std::vector<std::string> active;
  // The handler appends on each listing, hence the clear before the second one below.
  dialUp.OnActiveConnection = [&](int handle, const RasConnStatusA& status, const std::string& text,
                                  const std::string& entry, const std::string& type,
                                  const std::string& device) {
    active.push_back(std::to_string(handle) + " " + std::to_string(status.rasconnstate) + " " +
                     text + " " + entry + " " + type + " " + device);
  };
  EXPECT_EQ(dialUp.GetActiveConnections(connected), 0);
  EXPECT_TRUE(connected);
  EXPECT_THAT(active, ElementsAre(std::to_string(dialUp.Handle()) +
                                  " 8192 Spojeno Shop modem Simulated modem"));

  EXPECT_EQ(dialUp.HangUp(), 0);
  active.clear();
  // connected is still true from the first listing, so this also shows that the call resets it
  // when nothing is active.
  EXPECT_EQ(dialUp.GetActiveConnections(connected), 0);
  EXPECT_FALSE(connected);
  EXPECT_THAT(active, IsEmpty());
}

TEST_F(DialUpSim, EntryWhoseParametersCannotBeReadIsAnError) {
  home.Scenario({"entry|Shop||", "params-error|Shop|623"});
  dialUp.Entry = "Shop";
  EXPECT_EQ(dialUp.Dial(), 623);
  // The dial stops before it is announced: there is no "dialing" event, unlike a refusal by
  // RasDialA itself.
  EXPECT_THAT(events, ElementsAre("error 623 GetEntryDialParams failed"));
  EXPECT_THAT(home.Journal("RasDialA"), IsEmpty());
}

TEST_F(DialUpSim, AsyncDialRefusedAtOnceReportsTheErrorAndNothingAfter) {
  home.Scenario({"entry|Shop||", "refuse|Shop|633", "step|Shop|0|0|0",
                 "error-text|633|The port is already in use"});
  dialUp.Entry = "Shop";
  EXPECT_EQ(dialUp.Dial(), 633);
  // Two events are expected and three requested, so the full 200 ms pass and a late state 0 from
  // the scenario's step would be caught.
  Pump(3, std::chrono::milliseconds(200));
  EXPECT_THAT(events, ElementsAre("dialing", "error 633 The port is already in use"));
}

TEST_F(DialUpSim, SyncDialFailingAfterAHandleHangsItUpBeforeReporting) {
  home.Scenario({"entry|Shop||", "step|Shop|0|0|0", "step|Shop|10|2|678",
                 "error-text|678|There was no answer"});
  dialUp.DialMode = TDialMode::dmSync;
  dialUp.Entry = "Shop";
  std::vector<std::string> hangUpsSeen;
  dialUp.OnNotConnected = [&](int code, const std::string& text) {
    events.push_back("not connected " + std::to_string(code) + " " + text);
    // The journal is read inside the handler because a check after Dial() returns could not tell
    // whether the hang-up came before or after the report.
    hangUpsSeen = home.Journal("RasHangUpA");
  };
  EXPECT_EQ(dialUp.Dial(), 678);
  EXPECT_THAT(events, ElementsAre("dialing", "not connected 678 There was no answer"));
  // The handle keeps its value after the hang-up, which lets the next line match it with the
  // journal.
  ASSERT_NE(dialUp.Handle(), 0u);
  EXPECT_THAT(hangUpsSeen, ElementsAre("RasHangUpA " + std::to_string(dialUp.Handle())));

  // The same component must be able to dial again after a failure, without a HangUp() call in
  // between.
  home.Scenario({"entry|Shop||", "step|Shop|0|14|0"});
  events.clear();
  EXPECT_EQ(dialUp.Dial(), 0);
  EXPECT_THAT(events, ElementsAre("dialing", "connect"));
}

TEST_F(DialUpSim, CredentialsOfTheEntry) {
  home.Scenario({"entry|Shop|jan|", "entry|Other|eva|heslo"});
  dialUp.Entry = "Shop";
  std::string user = "unchanged";
  std::string password = "unchanged";
  EXPECT_EQ(dialUp.GetEntryPassword(password), 0);
  // A missing password is a success that overwrites the variable with an empty text, whereas the
  // unknown entry below returns 623 and leaves the variable as it was.
  EXPECT_EQ(password, "");  // none stored
  EXPECT_EQ(dialUp.SetEntryUserName("Jiří"), 0);
  EXPECT_EQ(dialUp.SetEntryPassword("tajné"), 0);
  // Both values are read after both writes, so a password write that lost the new user name would
  // show.
  EXPECT_EQ(dialUp.GetEntryUserName(user), 0);
  EXPECT_EQ(dialUp.GetEntryPassword(password), 0);
  EXPECT_EQ(user, "Jiří");
  EXPECT_EQ(password, "tajné");

  dialUp.Entry = "Nobody";
  user = "unchanged";
  EXPECT_EQ(dialUp.GetEntryUserName(user), 623);
  EXPECT_EQ(user, "unchanged");
}

TEST_F(DialUpSim, HangUpWithNothingDialledReturnsTheErrorAfterItsWait) {
  home.Scenario({"entry|Shop||"});
  // Replaces the fixture's zero wait, which would make the time check below meaningless.
  dialUp.HangUpWaitMs = 200;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dialUp.HangUp(), 6);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(DialUpSim, StateTexts) {
  home.Scenario({"error-text|678|There was no answer"});
  // A nonzero error takes precedence over the state and the language: state 14 with 678 gives the
  // library's own text, not "Ověřeno". States without a text, such as 23 and 4100, give an empty
  // string.
  const struct {
    int state;
    int error;
    TLanguage language;
    const char* text;
  } cases[] = {
      {8192, 0, TLanguage::Czech, "Spojeno"},
      {8192, 0, TLanguage::English, "Connected"},
      {0, 0, TLanguage::Czech, "Otevírá se port"},
      {2, 0, TLanguage::Czech, "Vytáčení..."},
      {14, 0, TLanguage::English, "Authenticated"},
      {4097, 0, TLanguage::Czech, "Opakování oveření"},
      {8193, 0, TLanguage::Czech, "Rozpojeno"},
      {23, 0, TLanguage::Czech, ""},
      {4100, 0, TLanguage::English, ""},
      {14, 678, TLanguage::Czech, "There was no answer"},
  };
  for (const auto& c : cases) {
    // One component serves all cases, so the language must be applied when the text is requested.
    dialUp.Language = c.language;
    EXPECT_EQ(dialUp.StateText(c.state, c.error), c.text) << c.state << " " << c.error;
  }
}

}  // namespace
