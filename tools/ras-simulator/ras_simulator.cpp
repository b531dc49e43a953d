// A remote-access library for tests: the functions the dial-up component loads, answering from
// a scenario file (see scenario.h). Asynchronous dials report their states from a thread of
// their own, as the real service does.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dialup/ras_api.h"
#include "scenario.h"

#define RAS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* const kScenarioVariable = "TRANZO_RAS_SCENARIO";
const char* const kDeviceType = "modem";
const char* const kDeviceName = "Simulated modem";

// The scenario is read again whenever its file changes; what the library learnt meanwhile
// (stored credentials, connections) starts afresh with it.
struct TSimulator {
  // Guards everything below. The exported functions take it first and then call Current; RasDialA
  // lets go of it before the steps are played.
  std::mutex Mutex;
  std::string Path;
  // Differs from the -2 of a missing file and from ordinary file times, so the first call reads
  // the scenario even when the path is empty.
  long long Stamp = -1;
  TSimScenario Scenario;
  // Not reset when the scenario is read again, so a dial thread left from the old scenario cannot
  // hit a new connection with the same number.
  RasHandle NextHandle = 1;
  // Each flag is shared with the thread of its dial, which may outlive the connection.
  std::vector<std::shared_ptr<std::atomic<bool>>> Cancels;  // index = handle - 1
};

TSimulator sim;

// Modification time in nanoseconds: 5 s and 20 ns give 5000000020. A file that cannot be examined
// gives -2.
long long FileStamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -2;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Call with the mutex held.
TSimScenario& Current() {
  const char* path = std::getenv(kScenarioVariable);
  const std::string name = path ? path : "";
  const long long stamp = FileStamp(name);
  // A missing file is read once as an empty scenario and again only when it appears. Reading
  // replaces the whole scenario, so pointers into the old one must not be kept across calls.
  if (name != sim.Path || stamp != sim.Stamp) {
    sim.Path = name;
    sim.Stamp = stamp;
    sim.Scenario = ReadScenario(name);
    // Connections that were there before have handles of their own, above the dialled ones.
    RasHandle next = 1001;
    // The first gets 1001, the second 1002; RasGetConnectStatusA tells the two kinds apart at
    // 1000.
    for (TSimConnection& c : sim.Scenario.Connections) c.Handle = next++;
  }
  return sim.Scenario;
}

void Journal(const TSimScenario& s, const std::string& line) {
  if (s.Journal.empty()) return;
  // Opened and closed for each line, so a test can read the journal between two calls. The callers
  // hold the mutex, which keeps lines from mixing.
  std::ofstream out(s.Journal, std::ios::app);
  out << line << "\n";
}

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // Copies the bytes as the scenario file has them, without conversion, and cuts them to leave
  // room for the terminator.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

template <size_t N>
std::string Get(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The pointer holds only while the mutex is held: a dial, a hang-up or a new reading of the file
// can move or drop the elements.
TSimConnection* FindConnection(TSimScenario& s, RasHandle handle) {
  for (TSimConnection& c : s.Connections) {
    if (c.Handle == handle) return &c;
  }
  return nullptr;
}

// Takes the mutex itself, so the caller must not hold it. It uses sim.Scenario and not Current, so
// a running dial never triggers a new reading; a connection that is gone is passed over.
void SetState(RasHandle handle, const TSimStep& step) {
  std::lock_guard lock(sim.Mutex);
  if (TSimConnection* c = FindConnection(sim.Scenario, handle)) {
    c->State = step.State;
    c->Error = step.Error;
  }
}

// Sleeps the step's delay; false when the dial was hung up meanwhile.
bool Delay(const TSimStep& step, const std::atomic<bool>& cancelled) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.DelayMs);
  // Sleeps in 2 ms slices so that a hang-up ends the wait soon, not after the whole delay.
  while (std::chrono::steady_clock::now() < end) {
    if (cancelled) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return !cancelled;
}

// Steps and flag are the thread's own or shared, so a change of the scenario cannot pull them away
// while it runs.
void PlayAsync(std::vector<TSimStep> steps, RasHandle handle, RasDialFunc notify,
               std::shared_ptr<std::atomic<bool>> cancelled) {
  for (const TSimStep& step : steps) {
    if (!Delay(step, *cancelled)) return;
    // Stored before notify, so a callback that asks for the status sees the state it is being
    // told. The mutex is free again by then, and the callback may even hang up.
    SetState(handle, step);
    notify(0xCCCD, step.State, step.Error);
    if (step.Error != 0) return;
  }
}

RasDword PlaySync(const std::vector<TSimStep>& steps, RasHandle handle) {
  // Never set, so a synchronous dial waits out each delay in full.
  std::atomic<bool> never{false};
  for (const TSimStep& step : steps) {
    Delay(step, never);
    SetState(handle, step);
    // The first error ends the dial, but its connection stays listed with that error until it is
    // hung up.
    if (step.Error != 0) return step.Error;
  }
  return 0;
}

}  // namespace

#ifndef RAS_SIMULATOR_WITHOUT_ENUM_ENTRIES
RAS_EXPORT RasDword RasEnumEntriesA(const char*, const char*, RasEntryNameA* entries,
                                    RasDword* bytes, RasDword* count) {
  std::lock_guard lock(sim.Mutex);
  TSimScenario& s = Current();
  Journal(s, "RasEnumEntriesA");
  // Checked before the arguments, so the scenario's error comes back whatever buffer was passed.
  if (s.EnumError) return s.EnumError;
  if (entries == nullptr || entries[0].dwSize != sizeof(RasEntryNameA)) return kRasErrorInvalidSize;
  const RasDword needed = static_cast<RasDword>(s.Entries.size() * sizeof(RasEntryNameA));
  // On too small a buffer only the needed size is written; no entry and no count.
  if (*bytes < needed) {
    *bytes = needed;
    return kRasErrorBufferTooSmall;
  }
  for (size_t i = 0; i < s.Entries.size(); ++i) {
    entries[i].dwSize = sizeof(RasEntryNameA);
    Put(entries[i].szEntryName, s.Entries[i].Name);
  }
  *count = static_cast<RasDword>(s.Entries.size());
  return 0;
}
#endif

RAS_EXPORT RasDword RasGetEntryDialParamsA(const char*, RasDialParamsA* params,
                                           RasBool* passwordReturned) {
  std::lock_guard lock(sim.Mutex);
  TSimScenario& s = Current();
  if (params == nullptr || params->dwSize != sizeof(RasDialParamsA)) return kRasErrorInvalidSize;
  const std::string name = Get(params->szEntryName);
  // Written before the lookup, so calls for unknown or failing entries show up in the journal too.
  Journal(s, "RasGetEntryDialParamsA " + name);
  TSimEntry* e = s.Find(name);
  if (e == nullptr) return kRasErrorCannotFindEntry;
  if (e->ParamsError) return e->ParamsError;
  Put(params->szUserName, e->User);
  Put(params->szPassword, e->Password);
  *passwordReturned = e->Password.empty() ? 0 : 1;
  return 0;
}

RAS_EXPORT RasDword RasSetEntryDialParamsA(const char*, RasDialParamsA* params, RasBool) {
  std::lock_guard lock(sim.Mutex);
  TSimScenario& s = Current();
  if (params == nullptr || params->dwSize != sizeof(RasDialParamsA)) return kRasErrorInvalidSize;
  const std::string name = Get(params->szEntryName);
  TSimEntry* e = s.Find(name);
  if (e == nullptr) return kRasErrorCannotFindEntry;
  // An empty field leaves what is stored, so the user name and the password can be written
  // one after the other.
  const std::string user = Get(params->szUserName);
  const std::string password = Get(params->szPassword);
  if (!user.empty()) {
    e->User = user;
    Journal(s, "RasSetEntryDialParamsA " + name + " user=" + user);
  }
  if (!password.empty()) {
    // With "keep-passwords|0" the call still succeeds and is journalled, but a later read gives
    // the old password. The journal notes that a password came, not its text.
    if (s.KeepPasswords) e->Password = password;
    Journal(s, "RasSetEntryDialParamsA " + name + " password");
  }
  return 0;
}

RAS_EXPORT RasDword RasDialA(void*, const char*, RasDialParamsA* params, RasDword notifierType,
                             void* notifier, RasHandle* handle) {
  // A unique_lock, because it has to be released before the steps are played: SetState locks the
  // same mutex.
  std::unique_lock lock(sim.Mutex);
  TSimScenario& s = Current();
  if (params == nullptr || params->dwSize != sizeof(RasDialParamsA)) return kRasErrorInvalidSize;
  const std::string name = Get(params->szEntryName);
  const bool async = notifier != nullptr;
  // Journalled before any check of the entry, so refused dials are seen as well; of the password
  // only "none" or "given" is noted.
  Journal(s, "RasDialA " + name + (async ? " async" : " sync") +
                 " user=" + Get(params->szUserName) +
                 " password=" + (Get(params->szPassword).empty() ? "none" : "given"));
  TSimEntry* e = s.Find(name);
  if (e == nullptr) return kRasErrorCannotFindEntry;
  // Refused before a handle is taken: no connection appears, *handle is untouched and a dropped
  // line stays dropped.
  if (e->Refuse) return e->Refuse;
  if (async && notifierType != 0) return kRasErrorInvalidSize;
  if (!s.LineDown.empty()) std::remove(s.LineDown.c_str());
  const RasHandle h = sim.NextHandle++;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // Handle h uses slot h - 1: for the third dial h is 3, the vector grows to 3 and slot 2 gets the
  // flag.
  sim.Cancels.resize(h);
  sim.Cancels[h - 1] = cancelled;
  // State and error are 0 until the first step. The name is taken from the entry because Find
  // ignores letter case and the caller may have spelt it differently.
  s.Connections.push_back({h, e->Name, 0, 0});
  *handle = h;
  // Copied while the mutex is held; after unlock another call may read the file again and e would
  // dangle.
  const std::vector<TSimStep> steps = e->Steps;
  lock.unlock();
  if (!async) return PlaySync(steps, h);
  std::thread(PlayAsync, steps, h, reinterpret_cast<RasDialFunc>(notifier), cancelled).detach();
  return 0;
}

RAS_EXPORT RasDword RasHangUpA(RasHandle handle) {
  std::lock_guard lock(sim.Mutex);
  TSimScenario& s = Current();
  Journal(s, "RasHangUpA " + std::to_string(handle));
  auto it = std::find_if(s.Connections.begin(), s.Connections.end(),
                         [handle](const TSimConnection& c) { return c.Handle == handle; });
  if (handle == 0 || it == s.Connections.end()) return kRasErrorInvalidHandle;
  s.Connections.erase(it);
  // Tells the dial thread to stop before its next step. Connections from the scenario file have no
  // flag; their handles from 1001 up normally lie past the end of Cancels.
  if (handle <= sim.Cancels.size() && sim.Cancels[handle - 1]) *sim.Cancels[handle - 1] = true;
  return 0;
}

RAS_EXPORT RasDword RasGetErrorStringA(unsigned error, char* text, RasDword size) {
  std::lock_guard lock(sim.Mutex);
  TSimScenario& s = Current();
  if (text == nullptr || size == 0) return kRasErrorInvalidSize;
  auto it = s.ErrorTexts.find(error);
  // A code without an "error-text" line gets a made-up text, such as "RAS error 651" for 651.
  const std::string message =
      it != s.ErrorTexts.end() ? it->second : "RAS error " + std::to_string(error);
  const size_t n = std::min<size_t>(message.size(), size - 1);
  std::memcpy(text, message.data(), n);
  text[n] = '\0';
  return 0;
}

RAS_EXPORT RasDword RasEnumConnectionsA(RasConnA* connections, RasDword* bytes, RasDword* count) {
  std::lock_guard lock(sim.Mutex);
  TSimScenario& s = Current();
  if (connections == nullptr || connections[0].dwSize != sizeof(RasConnA))
    return kRasErrorInvalidSize;
  const RasDword needed = static_cast<RasDword>(s.Connections.size() * sizeof(RasConnA));
  if (*bytes < needed) {
    *bytes = needed;
    return kRasErrorBufferTooSmall;
  }
  for (size_t i = 0; i < s.Connections.size(); ++i) {
    RasConnA& c = connections[i];
    c.dwSize = sizeof(RasConnA);
    c.hrasconn = s.Connections[i].Handle;
    Put(c.szEntryName, s.Connections[i].Entry);
    Put(c.szDeviceType, kDeviceType);
    Put(c.szDeviceName, kDeviceName);
  }
  *count = static_cast<RasDword>(s.Connections.size());
  return 0;
}

RAS_EXPORT RasDword RasGetConnectStatusA(RasHandle handle, RasConnStatusA* status) {
  std::lock_guard lock(sim.Mutex);
  TSimScenario& s = Current();
  if (status == nullptr || status->dwSize != sizeof(RasConnStatusA)) return kRasErrorInvalidSize;
  TSimConnection* c = FindConnection(s, handle);
  // Unknown handles and those already hung up are an error here, not a disconnected state.
  if (c == nullptr) return kRasErrorInvalidHandle;
  const bool dialled = c->Handle <= 1000;
  struct stat st {};
  // Looked up on each query, so a test drops the line just by creating the file.
  const bool lineDown = !s.LineDown.empty() && stat(s.LineDown.c_str(), &st) == 0;
  // The stored state is not changed: once the file is gone the connection shows its former state
  // again. Connections from the scenario file ignore the drop.
  status->rasconnstate = dialled && lineDown ? kRasStateDisconnected : c->State;
  status->dwError = c->Error;
  Put(status->szDeviceType, kDeviceType);
  Put(status->szDeviceName, kDeviceName);
  return 0;
}
