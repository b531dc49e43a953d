// The NetworkManager library: its phone book, dials, states and hang-ups come from nmcli, here a
// fake one on PATH that keeps its state in files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dialup/dial_up.h"
#include "nmcli.h"
#include "sim_home.h"

using dialup_test::Libraries;
using dialup_test::SimHome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Runs TDialUp on the library built for NetworkManager. The temporary folder holds that library,
// the fake nmcli and its state files, and asynchronous results are collected in events.
class NetworkManager : public ::testing::Test {
 protected:
  NetworkManager()
      : home(Libraries{{"ras_nm", "librasapi32.so"}}),
        path("PATH", home.Path().string() + ":" + std::getenv("PATH")),
        state("FAKE_NMCLI_DIR", home.Path().string()) {
    // The folder comes first in PATH, so this link is found before an installed nmcli.
    std::filesystem::create_symlink(testing_support::FixturePath("fake_nmcli.py"), home / "nmcli");
    // One profile a line as name, type and device. The colon and space in "Firma: VPN" and the
    // accented letters check that names survive the parsing of nmcli's output.
    Write("profiles.txt",
          "Mobil|gsm|ttyUSB0\nFirma: VPN|vpn|tun0\nDomácí Wi-Fi|802-11-wireless|wlan0\n");
    Write("active.txt", "Domácí Wi-Fi|802-11-wireless|wlan0|activated\n");
    dialUp.HangUpWaitMs = 0;
    dialUp.Language = TLanguage::Czech;
    dialUp.OnAsyncEvent = [this](int state, int error, const std::string& text) {
      events.push_back(std::to_string(state) + " " + std::to_string(error) + " " + text);
    };
  }
  void Write(const std::string& name, const std::string& text) {
    testing_support::WriteFileBytes(home.Path() / name, text);
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    // Queries containing " show" are left out, so tests compare only the commands that change
    // something, however often the state was polled.
    std::ifstream in(home / "calls.txt");
    for (std::string line; std::getline(in, line);)
      if (line.find(" show") == std::string::npos) lines.push_back(line);
    return lines;
  }
  void Pump(size_t count) {
    // A limit against hanging; if events are missing when it passes, the caller's comparison
    // fails.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events.size() < count && std::chrono::steady_clock::now() < end) {
      dialUp.TimerTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::vector<std::string> Active(bool& connected) {
    std::vector<std::string> seen;
    // Set anew on each call, because the handler fills this call's own list.
    dialUp.OnActiveConnection = [&](int, const RasConnStatusA&, const std::string& text,
                                    const std::string& entry, const std::string& type,
                                    const std::string& device) {
      seen.push_back(entry + " " + type + " " + device + " " + text);
    };
    EXPECT_EQ(dialUp.GetActiveConnections(connected), 0);
    return seen;
  }

  SimHome home;
  ScopedEnv path;
  ScopedEnv state;
  // Declared before dialUp, which is built on it, and after home, which provides the file to load.
  TRasLibrary library;
  TDialUp dialUp{library};
  std::vector<std::string> events;
};

TEST_F(NetworkManager, ProfilesAreThePhoneBook) {
  EXPECT_EQ(dialUp.GetEntries(), 0);
  EXPECT_THAT(dialUp.Entries(), ElementsAre("Mobil", "Firma: VPN", "Domácí Wi-Fi"));
}

TEST_F(NetworkManager, DialsListsAndHangsUp) {
  dialUp.Entry = "Mobil";
  EXPECT_EQ(dialUp.SetEntryPassword("tajné"), 0);
  EXPECT_EQ(dialUp.Dial(), 0);
  // Dial only starts the activation; the three states arrive while the timer ticks.
  Pump(3);
  EXPECT_THAT(events, ElementsAre("2 0 Vytáčení...", "14 0 Ověřeno", "8192 0 Spojeno"));
  bool connected = false;
  // The Wi-Fi was already active from active.txt. The hang-up below must remove Mobil alone and
  // leave it running.
  EXPECT_THAT(Active(connected), ElementsAre("Domácí Wi-Fi 802-11-wireless wlan0 Spojeno",
                                             "Mobil gsm ttyUSB0 Spojeno"));
  EXPECT_TRUE(connected);

  EXPECT_EQ(dialUp.HangUp(), 0);
  EXPECT_THAT(Active(connected), ElementsAre("Domácí Wi-Fi 802-11-wireless wlan0 Spojeno"));
  // The password reaches nmcli through a pipe it inherits, never on the command line nor in a
  // file that a kill at the wrong moment would leave behind.
  EXPECT_THAT(Calls(), ElementsAre("--wait 90 connection up id Mobil passwd-file /dev/fd/3 "
                                   "<gsm.password pipe>",
                                   "connection down id Mobil"));
  EXPECT_EQ(dialUp.HangUp(), 6);  // not active any more
}

TEST_F(NetworkManager, FailedActivationCarriesNmclisMessage) {
  // Names the profile whose activation the fake nmcli refuses.
  Write("fail.txt", "Firma: VPN\n");
  dialUp.Entry = "Firma: VPN";
  // Starting succeeds even though the activation fails; the failure comes later as state 8193 with
  // error 651 and nmcli's own message.
  EXPECT_EQ(dialUp.Dial(), 0);
  Pump(2);
  EXPECT_THAT(events,
              ElementsAre("2 0 Vytáčení...",
                          "8193 651 nmcli: Error: Connection activation failed: No modem found"));
  dialUp.Entry = "Nikde";
  std::vector<std::string> errors;
  dialUp.OnError = [&](int code, const std::string& text) {
    errors.push_back(std::to_string(code) + " " + text);
  };
  // An unknown profile is different: it fails at once, through the return value and OnError,
  // without waiting for an event.
  EXPECT_EQ(dialUp.Dial(), 623);
  EXPECT_THAT(errors, ElementsAre("623 GetEntryDialParams failed"));
}

TEST_F(NetworkManager, SynchronousDial) {
  dialUp.DialMode = TDialMode::dmSync;
  dialUp.Entry = "Mobil";
  std::vector<std::string> seen;
  dialUp.OnConnect = [&] { seen.push_back("connect"); };
  // In this mode OnConnect has already run when Dial returns, so no pumping is needed.
  EXPECT_EQ(dialUp.Dial(), 0);
  EXPECT_THAT(seen, ElementsAre("connect"));
  // No password was set, so the command has no passwd-file argument.
  EXPECT_THAT(Calls(), ElementsAre("--wait 90 connection up id Mobil"));
}

// A broken nmcli that closes its output and goes on running is killed at the deadline.
TEST_F(NetworkManager, AHelperThatClosesItsOutputAndRunsOnIsKilledAtTheDeadline) {
  Write("hang.txt", "Mobil\n");
  const auto start = std::chrono::steady_clock::now();
  // Calls the helper directly with a limit of 1500 ms; the last argument is the secret delivered
  // through the pipe.
  const TNmcliResult r = RunNmcli({"connection", "up", "id", "Mobil", "passwd-file", kSecretPath},
                                  1500, "gsm.password:tajné\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.Started);
  // The process did start but was killed, so there is no exit code of its own to report.
  EXPECT_EQ(r.ExitCode, -1);
  EXPECT_LT(took, std::chrono::seconds(10));
  // The lower bound shows that closed output was not mistaken for the end of the process; the
  // upper bound shows that it was not waited for indefinitely.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_THAT(Calls(), ElementsAre("connection up id Mobil passwd-file /dev/fd/3 "
                                   "<gsm.password pipe>"));
}

}  // namespace
