// The remote-access library over NetworkManager. The phone book is the list of connection
// profiles ("nmcli connection show"); dialling brings a profile up, hanging up takes it down,
// and the active connections are the active profiles. Credentials written to an entry are kept
// in memory only and handed to nmcli in a private file for the dial; NetworkManager's own
// stored secrets are used when there are none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialup/ras_api.h"
#include "nmcli.h"
#include "util/cp1250.h"

#define RAS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// nmcli failed to bring a profile up (its own message is the error text).
constexpr RasDword kErrorNmcliFailed = 651;
// nmcli could not be run at all (not installed), or NetworkManager is not running.
constexpr RasDword kErrorNoNmcli = kRasErrorServiceUnavailable;
// nmcli's exit status when NetworkManager is not running.
constexpr int kNmcliNotRunning = 8;
// Listing the profiles may take this long; bringing one up, its own wait and a little more.
constexpr int kListTimeoutMs = 15000;
constexpr int kUpWaitSeconds = 90;
// 90 + 10 gives 100000 ms, so nmcli's own --wait runs out first and it can still report why; the
// kill is only for an nmcli that hangs.
constexpr int kUpTimeoutMs = (kUpWaitSeconds + 10) * 1000;

struct TProfile {
  std::string Name;  // UTF-8, as nmcli prints it
  std::string Type;
  std::string Device;
  std::string State;
};

struct TCredentials {
  std::string User;
  std::string Password;
};

// Guards handles, credentials and lastFailure. It is not held while nmcli runs, so a dial that
// takes over a minute does not block the other calls.
std::mutex mutex;
// Names are only ever appended: removing one would shift the others and make handles already given
// out point at the wrong profile.
std::vector<std::string> handles;  // handle - 1 -> profile name; a name keeps its handle
std::map<std::string, TCredentials> credentials;
// One text for the whole process, overwritten by each dial that nmcli reports as failed; a success
// or an nmcli that did not start leaves it as it was.
std::string lastFailure;

// Call with the mutex held. The first name seen gets 1, the next 2, so 0 never stands for a
// profile; a name seen before gets its old number back.
RasHandle HandleOf(const std::string& name) {
  auto it = std::find(handles.begin(), handles.end(), name);
  if (it != handles.end()) return static_cast<RasHandle>(it - handles.begin() + 1);
  handles.push_back(name);
  return static_cast<RasHandle>(handles.size());
}

// 0, kErrorNoNmcli when there is no NetworkManager to ask, else kErrorNmcliFailed with nmcli's
// message kept for the error text.
RasDword ListProfiles(bool activeOnly, std::vector<TProfile>& profiles) {
  std::vector<std::string> args = {"-t",         "-e",  "yes", "-f", "NAME,TYPE,DEVICE,STATE",
                                   "connection", "show"};
  if (activeOnly) args.push_back("--active");
  const TNmcliResult r = RunNmcli(args, kListTimeoutMs);
  if (!r.Started || r.ExitCode == kNmcliNotRunning) return kErrorNoNmcli;
  if (r.ExitCode != 0) {
    std::string message = r.Error.empty() ? r.Output : r.Error;
    message = message.substr(0, message.find('\n'));
    std::lock_guard lock(mutex);
    lastFailure = message.empty() ? "exit code " + std::to_string(r.ExitCode) : message;
    return kErrorNmcliFailed;
  }
  std::istringstream in(r.Output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f = SplitTerse(line);
    f.resize(4);
    profiles.push_back({f[0], f[1], f[2], f[3]});
  }
  return 0;
}

// The result points into the caller's vector and lasts only as long as that is unchanged. The
// comparison is exact, letter case included, and the first of several profiles with one name wins.
const TProfile* Find(const std::vector<TProfile>& profiles, const std::string& name) {
  for (const TProfile& p : profiles) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

// Any other text, the empty one included, counts as disconnected.
RasDword StateOf(const std::string& nmState) {
  if (nmState == "activated") return kRasStateConnected;
  if (nmState == "activating") return 2;  // connecting device
  return kRasStateDisconnected;
}

template <size_t N>
void Put(char (&field)[N], const std::string& utf8) {
  // Converting before cutting matters: Windows-1250 has one byte per character, so the cut cannot
  // split one. A field of 21 bytes takes 20 characters and the terminator.
  const std::string text = Utf8ToCp1250(utf8);
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

template <size_t N>
std::string Get(const char (&field)[N]) {
  // strnlen stops at the end of the field, so one filled to its last byte without a terminator is
  // still read within bounds. The result is UTF-8 again, which Find needs to compare it with
  // nmcli's names.
  return Cp1250ToUtf8(std::string(field, strnlen(field, N)));
}

// The secret a profile of this type asks for when it comes up.
std::string SecretKey(const std::string& type) {
  // For "gsm" this is "gsm.password". A type not named here gives an empty key, and BringUp then
  // passes no password file.
  if (type == "gsm" || type == "cdma" || type == "pppoe") return type + ".password";
  if (type == "vpn") return "vpn.secrets.password";
  return {};
}

// nmcli's password file as text in memory; it reaches nmcli through an inherited pipe, so a
// dial killed at any moment leaves no secret in a file. Wiped when the dial is over.
class TPasswordLine {
 public:
  TPasswordLine(const std::string& key, const std::string& password) {
    // Type "gsm" and password "abc" give "gsm.password:abc" and a line end. If either part is
    // missing the text stays empty, which tells BringUp to leave out "passwd-file".
    if (!key.empty() && !password.empty()) line_ = key + ":" + password + "\n";
  }
  // A plain memset just before the string is freed could be optimised away; explicit_bzero is not.
  ~TPasswordLine() { explicit_bzero(line_.data(), line_.size()); }
  const std::string& Text() const { return line_; }

 private:
  std::string line_;
};

RasDword BringUp(const std::string& name, const std::string& type, const TCredentials& login) {
  std::vector<std::string> args = {
      "--wait", std::to_string(kUpWaitSeconds), "connection", "up", "id", name};
  const TPasswordLine secrets(SecretKey(type), login.Password);
  if (!secrets.Text().empty()) {
    args.push_back("passwd-file");
    args.push_back(kSecretPath);
  }
  const TNmcliResult r = RunNmcli(args, kUpTimeoutMs, secrets.Text());
  std::lock_guard lock(mutex);
  if (!r.Started || r.ExitCode == kNmcliNotRunning) return kErrorNoNmcli;
  if (r.ExitCode == 0) return 0;
  std::string message = r.Error.empty() ? r.Output : r.Error;
  message = message.substr(0, message.find('\n'));
  lastFailure = message.empty() ? "exit code " + std::to_string(r.ExitCode) : message;
  return kErrorNmcliFailed;
}

// Takes copies because RasDialA has returned by the time this runs. notify is called without the
// mutex, so the callback may call back into the library.
void DialInBackground(std::string name, std::string type, TCredentials login, RasDialFunc notify) {
  notify(0xCCCD, 2, 0);  // connecting device
  const RasDword error = BringUp(name, type, login);
  if (error != 0) {
    notify(0xCCCD, kRasStateDisconnected, error);
    return;
  }
  // nmcli tells only the final outcome, so both states are reported together once the profile is
  // up.
  notify(0xCCCD, kRasStateAuthenticated, 0);
  notify(0xCCCD, kRasStateConnected, 0);
}

}  // namespace

RAS_EXPORT RasDword RasEnumEntriesA(const char*, const char*, RasEntryNameA* entries,
                                    RasDword* bytes, RasDword* count) {
  if (entries == nullptr || entries[0].dwSize != sizeof(RasEntryNameA)) return kRasErrorInvalidSize;
  std::vector<TProfile> profiles;
  if (const RasDword error = ListProfiles(false, profiles); error != 0) return error;
  const RasDword needed = static_cast<RasDword>(profiles.size() * sizeof(RasEntryNameA));
  if (*bytes < needed) {
    *bytes = needed;
    return kRasErrorBufferTooSmall;
  }
  for (size_t i = 0; i < profiles.size(); ++i) {
    entries[i].dwSize = sizeof(RasEntryNameA);
    Put(entries[i].szEntryName, profiles[i].Name);
  }
  *count = static_cast<RasDword>(profiles.size());
  return 0;
}

RAS_EXPORT RasDword RasGetEntryDialParamsA(const char*, RasDialParamsA* params,
                                           RasBool* passwordReturned) {
  if (params == nullptr || params->dwSize != sizeof(RasDialParamsA)) return kRasErrorInvalidSize;
  const std::string name = Get(params->szEntryName);
  std::vector<TProfile> profiles;
  if (const RasDword error = ListProfiles(false, profiles); error != 0) return error;
  if (Find(profiles, name) == nullptr) return kRasErrorCannotFindEntry;
  std::lock_guard lock(mutex);
  const TCredentials& c = credentials[name];
  Put(params->szUserName, c.User);
  Put(params->szPassword, c.Password);
  *passwordReturned = c.Password.empty() ? 0 : 1;
  return 0;
}

RAS_EXPORT RasDword RasSetEntryDialParamsA(const char*, RasDialParamsA* params,
                                           RasBool removePassword) {
  if (params == nullptr || params->dwSize != sizeof(RasDialParamsA)) return kRasErrorInvalidSize;
  const std::string name = Get(params->szEntryName);
  std::lock_guard lock(mutex);
  TCredentials& c = credentials[name];
  // An empty field leaves the stored value, so user name and password can be set in separate
  // calls.
  if (const std::string user = Get(params->szUserName); !user.empty()) c.User = user;
  if (const std::string password = Get(params->szPassword); !password.empty())
    c.Password = password;
  // Comes last, so removal wins over a password given in the same call.
  if (removePassword) c.Password.clear();
  return 0;
}

RAS_EXPORT RasDword RasDialA(void*, const char*, RasDialParamsA* params, RasDword notifierType,
                             void* notifier, RasHandle* handle) {
  if (params == nullptr || params->dwSize != sizeof(RasDialParamsA)) return kRasErrorInvalidSize;
  if (notifier != nullptr && notifierType != 0) return kRasErrorInvalidSize;
  const std::string name = Get(params->szEntryName);
  std::vector<TProfile> profiles;
  if (const RasDword error = ListProfiles(false, profiles); error != 0) return error;
  const TProfile* profile = Find(profiles, name);
  if (profile == nullptr) return kRasErrorCannotFindEntry;
  const TCredentials login{Get(params->szUserName), Get(params->szPassword)};
  {
    std::lock_guard lock(mutex);
    *handle = HandleOf(name);
  }
  if (notifier == nullptr) return BringUp(name, profile->Type, login);
  std::thread(DialInBackground, name, profile->Type, login, reinterpret_cast<RasDialFunc>(notifier))
      .detach();
  return 0;
}

RAS_EXPORT RasDword RasHangUpA(RasHandle handle) {
  std::string name;
  {
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > handles.size()) return kRasErrorInvalidHandle;
    // Copied, because another thread may append to handles and move its strings once the mutex is
    // released.
    name = handles[handle - 1];
  }
  const TNmcliResult r = RunNmcli({"connection", "down", "id", name}, kListTimeoutMs);
  if (!r.Started) return kErrorNoNmcli;
  // Any failure of nmcli counts as a bad handle, for instance when the profile is known but no
  // longer active.
  return r.ExitCode == 0 ? RasDword{0} : RasDword{kRasErrorInvalidHandle};
}

RAS_EXPORT RasDword RasGetErrorStringA(unsigned error, char* text, RasDword size) {
  if (text == nullptr || size == 0) return kRasErrorInvalidSize;
  std::string message;
  {
    std::lock_guard lock(mutex);
    switch (error) {
      case kErrorNmcliFailed:
        message = "nmcli: " + lastFailure;
        break;
      case kErrorNoNmcli:
        message = "NetworkManager není k dispozici (nmcli chybí nebo NetworkManager neběží)";
        break;
      case kRasErrorCannotFindEntry:
        message = "Profil připojení neexistuje";
        break;
      case kRasErrorInvalidHandle:
        message = "Připojení neexistuje";
        break;
      default:
        message = "Chyba " + std::to_string(error);
        break;
    }
  }
  const std::string bytes = Utf8ToCp1250(message);
  const size_t n = std::min<size_t>(bytes.size(), size - 1);
  std::memcpy(text, bytes.data(), n);
  text[n] = '\0';
  return 0;
}

RAS_EXPORT RasDword RasEnumConnectionsA(RasConnA* connections, RasDword* bytes, RasDword* count) {
  if (connections == nullptr || connections[0].dwSize != sizeof(RasConnA))
    return kRasErrorInvalidSize;
  std::vector<TProfile> active;
  if (const RasDword error = ListProfiles(true, active); error != 0) return error;
  const RasDword needed = static_cast<RasDword>(active.size() * sizeof(RasConnA));
  if (*bytes < needed) {
    *bytes = needed;
    return kRasErrorBufferTooSmall;
  }
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < active.size(); ++i) {
    RasConnA& c = connections[i];
    c.dwSize = sizeof(RasConnA);
    c.hrasconn = HandleOf(active[i].Name);
    Put(c.szEntryName, active[i].Name);
    Put(c.szDeviceType, active[i].Type);
    Put(c.szDeviceName, active[i].Device);
  }
  *count = static_cast<RasDword>(active.size());
  return 0;
}

RAS_EXPORT RasDword RasGetConnectStatusA(RasHandle handle, RasConnStatusA* status) {
  if (status == nullptr || status->dwSize != sizeof(RasConnStatusA)) return kRasErrorInvalidSize;
  std::string name;
  {
    std::lock_guard lock(mutex);
    if (handle == 0 || handle > handles.size()) return kRasErrorInvalidHandle;
    name = handles[handle - 1];
  }
  std::vector<TProfile> active;
  if (const RasDword error = ListProfiles(true, active); error != 0) return error;
  const TProfile* p = Find(active, name);
  status->rasconnstate = p ? StateOf(p->State) : kRasStateDisconnected;
  status->dwError = 0;
  Put(status->szDeviceType, p ? p->Type : "");
  Put(status->szDeviceName, p ? p->Device : "");
  return 0;
}
