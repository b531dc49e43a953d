/*
 * Drives the remote-access library for phone-book entries, dialling, connection lists and stored
 * credentials, looking up each library function by name when it is needed. A synchronous dial
 * reports its result through callbacks before Dial returns. An asynchronous one goes through two
 * threads: NotifyDialEvent posts each event into the active mailbox, and TimerTick later hands it
 * to OnAsyncEvent, so the owner has to keep calling TimerTick while such a dial runs. The active
 * mailbox is shared by the whole process and guarded by activeMutex.
 */
#include "dialup/dial_up.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "util/cp1250.h"

namespace {

// The library's buffers are sized for this many entries and connections.
constexpr RasDword kMaxListed = 100;
// RAS error texts are read into a buffer of this many characters.
constexpr RasDword kErrorTextSize = 100;

// The notification carries no context, so the dial in progress is found here. The notifier
// keeps the mailbox alive while it waits, even when the component goes away meanwhile.
std::mutex activeMutex;
// There is one place for the whole process, so a later asynchronous dial of another component
// takes over the notifications.
std::shared_ptr<TDialMailbox> activeMailbox;

void SetActiveMailbox(const std::shared_ptr<TDialMailbox>& mailbox) {
  std::lock_guard lock(activeMutex);
  activeMailbox = mailbox;
}

// The comparison keeps one component from switching off the notifications of another that has
// dialled since.
void ClearActiveMailbox(const TDialMailbox* mailbox) {
  std::lock_guard lock(activeMutex);
  if (activeMailbox.get() == mailbox) activeMailbox.reset();
}

extern "C" void NotifyDialEvent(unsigned message, RasDword state, RasDword error) {
  (void)message;
  // The pointer is copied under the lock, but Post runs outside it. Post can block until the slot
  // is empty, and holding activeMutex meanwhile would also block ClearActiveMailbox, which HangUp
  // calls before the Close that would free the notifier.
  std::shared_ptr<TDialMailbox> mailbox;
  {
    std::lock_guard lock(activeMutex);
    mailbox = activeMailbox;
  }
  if (mailbox) mailbox->Post({state, error});
}

// Longer text is cut to leave room for the NUL: with N = 21, 30 bytes become 20 and the NUL goes
// to index 20. The cut comes after the conversion to a single-byte code page, so it cannot split a
// character.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  const std::string bytes = Utf8ToCp1250(text);
  const size_t n = std::min(bytes.size(), N - 1);
  std::memcpy(field, bytes.data(), n);
  field[n] = '\0';
}

// Up to the first NUL, never past the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return Cp1250ToUtf8(std::string(field, strnlen(field, N)));
}

// The library recognises the structure's layout by dwSize, so it has to be set before any call;
// the remaining fields start as zeros.
RasDialParamsA EmptyDialParams(const std::string& entry) {
  RasDialParamsA params{};
  params.dwSize = sizeof(RasDialParamsA);
  CopyField(params.szEntryName, entry);
  return params;
}

}  // namespace

TDialUp::TDialUp(TRasLibrary& library)
    : library_(library), mailbox_(std::make_shared<TDialMailbox>()) {}

TDialUp::~TDialUp() {
  // Unregistering comes first, so no new notification finds the mailbox; Close then turns away a
  // notifier that already holds it.
  ClearActiveMailbox(mailbox_.get());
  mailbox_->Close();
}

RasDword TDialUp::ReadDialParams(RasDialParamsA& params, RasBool& passwordReturned) {
  auto get = library_.Get<RasGetEntryDialParamsAFn>("RasGetEntryDialParamsA");
  params = EmptyDialParams(Entry);
  passwordReturned = 0;
  return get(nullptr, &params, &passwordReturned);
}

int TDialUp::Dial() {
  RasDialParamsA params;
  RasBool passwordReturned = 0;
  if (const RasDword error = ReadDialParams(params, passwordReturned); error != 0) {
    if (OnError) OnError(static_cast<int>(error), "GetEntryDialParams failed");
    return static_cast<int>(error);
  }
  // Clearing the old handle lets DialSync take a nonzero value after a failure as one assigned by
  // this dial.
  handle_ = 0;
  const int result = DialMode == TDialMode::dmSync ? DialSync(params) : DialAsync(params);
  std::memset(params.szPassword, 0, sizeof params.szPassword);
  return result;
}

int TDialUp::DialSync(RasDialParamsA& params) {
  auto dial = library_.Get<RasDialAFn>("RasDialA");
  if (OnDialing) OnDialing();
  // With no notifier passed, the call blocks until the connection stands or has failed, so
  // OnDialing has to run before it.
  const RasDword error = dial(nullptr, nullptr, &params, 0, nullptr, &handle_);
  if (error == 0) {
    if (OnConnect) OnConnect();
    return 0;
  }
  // A handle the library assigned before failing holds the port until it is hung up.
  if (handle_ != 0) library_.Get<RasHangUpAFn>("RasHangUpA")(handle_);
  const std::string text = ErrorText(static_cast<int>(error));
  if (OnNotConnected) OnNotConnected(static_cast<int>(error), text);
  return static_cast<int>(error);
}

int TDialUp::DialAsync(RasDialParamsA& params) {
  auto dial = library_.Get<RasDialAFn>("RasDialA");
  // The mailbox is opened and registered before the call, because the first notifications may
  // arrive before RasDialA returns.
  mailbox_->Open();
  SetActiveMailbox(mailbox_);
  if (OnDialing) OnDialing();
  const RasDword error =
      dial(nullptr, nullptr, &params, 0, reinterpret_cast<void*>(&NotifyDialEvent), &handle_);
  if (error != 0) {
    // Refused before it started: nothing of this dial may be reported afterwards.
    ClearActiveMailbox(mailbox_.get());
    mailbox_->Close();
    const std::string text = ErrorText(static_cast<int>(error));
    if (OnError) OnError(static_cast<int>(error), text);
  }
  return static_cast<int>(error);
}

// Handles at most one event per call. Peek copies it, and the Release guard empties the slot on
// leaving, even when OnAsyncEvent throws; otherwise the notifier would stay blocked.
void TDialUp::TimerTick() {
  TDialEvent event;
  if (!mailbox_->Peek(event)) return;
  const int state = static_cast<int>(event.State);
  const int error = static_cast<int>(event.Error);
  // The slot stays full while the handler runs: the next event waits until this one is done.
  struct Release {
    TDialMailbox& box;
    ~Release() { box.Release(); }
  } release{*mailbox_};
  const std::string text = StateText(state, error);
  if (OnAsyncEvent) OnAsyncEvent(state, error, text);
}

std::string TDialUp::ErrorText(int error) {
  auto get = library_.Get<RasGetErrorStringAFn>("RasGetErrorStringA");
  // The buffer starts zeroed, so a call that writes nothing gives an empty text.
  char buffer[kErrorTextSize] = {};
  get(static_cast<unsigned>(error), buffer, kErrorTextSize);
  return FieldText(buffer);
}

std::string TDialUp::StateText(int state, int error) {
  // An error takes precedence over the state: its text comes from the library, and the state's
  // name is not shown.
  if (error != 0) return ErrorText(error);
  return RasStateName(static_cast<unsigned>(state), Language);
}

int TDialUp::GetEntries() {
  auto enumerate = library_.Get<RasEnumEntriesAFn>("RasEnumEntriesA");
  // Clearing comes after the function was found but before the call: a missing function leaves the
  // old list, a failed enumeration an empty one.
  entries_.clear();
  std::vector<RasEntryNameA> buffer(kMaxListed);
  // Only the first element needs its size set; the library reads the layout from there.
  buffer[0].dwSize = sizeof(RasEntryNameA);
  RasDword bytes = sizeof(RasEntryNameA) * kMaxListed;
  RasDword count = 0;
  if (const RasDword error = enumerate(nullptr, nullptr, buffer.data(), &bytes, &count))
    return static_cast<int>(error);
  // The loop must not read past the buffer's 100 elements, whatever count comes back.
  count = std::min(count, kMaxListed);
  for (RasDword i = 0; i < count; ++i) {
    const std::string name = FieldText(buffer[i].szEntryName);
    entries_.push_back(name);
    if (OnEntryGet) OnEntryGet(name);
  }
  return 0;
}

// Reports each connection through OnActiveConnection; connected becomes true as soon as one of
// them is in the connected state, and later ones do not reset it.
int TDialUp::GetActiveConnections(bool& connected) {
  connected = false;
  auto enumerate = library_.Get<RasEnumConnectionsAFn>("RasEnumConnectionsA");
  std::vector<RasConnA> buffer(kMaxListed);
  buffer[0].dwSize = sizeof(RasConnA);
  RasDword bytes = sizeof(RasConnA) * kMaxListed;
  RasDword count = 0;
  if (const RasDword error = enumerate(buffer.data(), &bytes, &count))
    return static_cast<int>(error);
  count = std::min(count, kMaxListed);
  RasConnStatusA status{};
  for (RasDword i = 0; i < count; ++i) {
    const RasConnA& c = buffer[i];
    // Starting from zeros each time keeps a status query that fills nothing from showing the
    // previous connection's state.
    status = RasConnStatusA{};
    status.dwSize = sizeof(RasConnStatusA);
    library_.Get<RasGetConnectStatusAFn>("RasGetConnectStatusA")(c.hrasconn, &status);
    if (status.rasconnstate == kRasStateConnected) connected = true;
    const std::string text =
        StateText(static_cast<int>(status.rasconnstate), static_cast<int>(status.dwError));
    if (OnActiveConnection)
      OnActiveConnection(static_cast<int>(c.hrasconn), status, text, FieldText(c.szEntryName),
                         FieldText(c.szDeviceType), FieldText(c.szDeviceName));
  }
  return 0;
}

int TDialUp::HangUp() {
  // Looked up first, so that a missing function raises its error before the mailbox is closed.
  auto hangUp = library_.Get<RasHangUpAFn>("RasHangUpA");
  // Events of the dial being hung up are of no interest any more, and a notifier waiting for
  // the slot must not keep the library's thread.
  ClearActiveMailbox(mailbox_.get());
  mailbox_->Close();
  const RasDword error = hangUp(handle_);
  // This blocks the calling thread, 3 seconds by default, and does so after a failed hang-up too.
  std::this_thread::sleep_for(std::chrono::milliseconds(HangUpWaitMs));
  return static_cast<int>(error);
}

int TDialUp::WriteDialParams(const std::string& userName, const std::string& password) {
  auto set = library_.Get<RasSetEntryDialParamsAFn>("RasSetEntryDialParamsA");
  RasDialParamsA params = EmptyDialParams(Entry);
  CopyField(params.szUserName, userName);
  CopyField(params.szPassword, password);
  const RasDword error = set(nullptr, &params, 0);
  std::memset(params.szPassword, 0, sizeof params.szPassword);
  return static_cast<int>(error);
}

int TDialUp::SetEntryUserName(const std::string& name) {
  return WriteDialParams(name, "");
}

int TDialUp::SetEntryPassword(const std::string& password) {
  return WriteDialParams("", password);
}

// On an error name keeps the value the caller gave it.
int TDialUp::GetEntryUserName(std::string& name) {
  RasDialParamsA params;
  RasBool passwordReturned = 0;
  const RasDword error = ReadDialParams(params, passwordReturned);
  if (error == 0) name = FieldText(params.szUserName);
  std::memset(params.szPassword, 0, sizeof params.szPassword);
  return static_cast<int>(error);
}

int TDialUp::GetEntryPassword(std::string& password) {
  RasDialParamsA params;
  RasBool passwordReturned = 0;
  const RasDword error = ReadDialParams(params, passwordReturned);
  // Success without a stored password gives an empty string, while an error leaves the caller's
  // string as it was; the return code tells the two apart.
  if (error == 0) password = passwordReturned ? FieldText(params.szPassword) : std::string();
  std::memset(params.szPassword, 0, sizeof params.szPassword);
  return static_cast<int>(error);
}
