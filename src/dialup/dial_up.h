#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialup/dial_mailbox.h"
#include "dialup/ras_api.h"
#include "dialup/ras_library.h"
#include "dialup/state_text.h"

enum class TDialMode : unsigned char { dmAsync, dmSync };

// The dial-up component: lists the phone-book entries of the remote-access library, dials one
// synchronously or asynchronously, reports the progress of an asynchronous dial on the thread
// that owns the component, lists the active connections, keeps the credentials stored with an
// entry and hangs up. Operations return the library's error code (0 = success); a library that
// cannot be loaded, or lacks the function an operation needs, raises ERasLibraryError.
class TDialUp {
 public:
  explicit TDialUp(TRasLibrary& library = TRasLibrary::Process());
  ~TDialUp();
  TDialUp(const TDialUp&) = delete;
  TDialUp& operator=(const TDialUp&) = delete;

  TDialMode DialMode = TDialMode::dmAsync;
  TLanguage Language = TLanguage::English;
  std::string Entry;  // the entry Dial and the credential operations work on
  // How long HangUp waits after the library returns, for the line to settle before a redial.
  unsigned HangUpWaitMs = 3000;

  std::function<void(const std::string& entryName)> OnEntryGet;
  std::function<void()> OnDialing;
  std::function<void()> OnConnect;
  std::function<void(int errorCode, const std::string& errorMessage)> OnNotConnected;
  std::function<void(int state, int error, const std::string& messageText)> OnAsyncEvent;
  std::function<void(int errorCode, const std::string& errorMessage)> OnError;
  std::function<void(int handle, const RasConnStatusA& status, const std::string& statusString,
                     const std::string& entryName, const std::string& deviceType,
                     const std::string& deviceName)>
      OnActiveConnection;

  const std::vector<std::string>& Entries() const { return entries_; }
  RasHandle Handle() const { return handle_; }

  int Dial();
  int GetEntries();
  int GetActiveConnections(bool& connected);
  int HangUp();
  int SetEntryUserName(const std::string& name);
  int SetEntryPassword(const std::string& password);
  int GetEntryUserName(std::string& name);
  int GetEntryPassword(std::string& password);
  std::string StateText(int state, int error);

  // The user-interface side of an asynchronous dial: hands the event waiting in the mailbox, if
  // any, to OnAsyncEvent. The owner's message pump calls it between its passes.
  void TimerTick();
  bool EventPending() const { return mailbox_->Pending(); }

 private:
  RasDword ReadDialParams(RasDialParamsA& params, RasBool& passwordReturned);
  int WriteDialParams(const std::string& userName, const std::string& password);
  int DialSync(RasDialParamsA& params);
  int DialAsync(RasDialParamsA& params);
  std::string ErrorText(int error);

  TRasLibrary& library_;
  std::shared_ptr<TDialMailbox> mailbox_;
  std::vector<std::string> entries_;
  RasHandle handle_ = 0;
};
