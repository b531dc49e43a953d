#pragma once

#include <functional>
#include <string>
#include <vector>

#include "log/directive_file.h"
#include "net/http.h"
#include "platform/run_event.h"
#include "script/soubor.h"
#include "transfer/answer_directives.h"
#include "transfer/cookies.h"
#include "util/answer_charset.h"
#include "util/html_sanitizer.h"

class TCommandHandlers;
class TMyLog;
class UiHost;

// The page call of the link command: completes the address under the shop's folder, puts the
// version fields and the shop password where the script asks for them, passes the extra
// command-line words on, sends the run's cookies, logs the answer, acts on its directives,
// saves it when asked and judges it ("OK" on the last line). Owns the HTTP client, the cookie
// store and the directive output file that the calls share.
class TLinkCommand {
 public:
  // resolvePath: names of the scripts' form with "<workspace>" replaced and relative names
  // taken under the program folder.
  TLinkCommand(const TSoubor& soubor, const std::vector<std::string>& cmdLine, TMyLog& log,
               UiHost& ui, TAnswerDirectives::TResolvePath resolvePath);
  TLinkCommand(const TLinkCommand&) = delete;
  TLinkCommand& operator=(const TLinkCommand&) = delete;

  T_HTTP HTTP;
  TCookieStore Cookies;    // emptied at the start of each run
  TDirectives Directives;  // the output file the answers' directives write to
  TAnswerDirectives AnswerDirectives;

  long long ReceivedBytes = 0;
  long long SentBytes = 0;
  bool LastResult = false;
  // Where the call tells its log lines and status texts (the run's stream); none: into the log
  // and the user interface directly.
  TRunEventSink* RunEvents = nullptr;

  // How a call ended: Ok when the answer's last line (after its last "<BR>", trimmed: Answer)
  // starts with "OK"; otherwise Cause says why, as plain text.
  struct TCallOutcome {
    bool Ok = false;
    std::string Answer;
    std::string Cause;
  };

  // Calls the page; Ok is also kept in LastResult. Never raises: failures are logged and make
  // the call fail.
  TCallOutcome Call(const std::string& url, const std::string& formData, const std::string& saveAs);
  // The same, with the answer line in answer.
  bool CallLink(const std::string& url, const std::string& formData, const std::string& saveAs,
                std::string& answer);

 private:
  // A step of the call: the status line, the progress window (with action groups) and,
  // when toLog, the exchange log.
  void ShowStep(const std::string& text, bool toLog);
  void GetData(int count, const char* block);
  // The answer's HTML as the log takes it: active content removed.
  void LogAnswer(std::string_view html);
  void EndLoggedAnswer();
  // The most of one answer the log takes (HTTP.Limits.LoggedAnswerBytes); the rest is only read.
  long long LoggedAnswerBytes() const;
  void Tell(const TRunEvent& event);
  void Status(const std::string& text) { Tell(TRunStatus{text}); }
  void LogLine(const std::string& text) { Tell(TRunLogLine{text, true}); }
  // The command-line words for the page: without the first when it names an existing file.
  std::vector<std::string> PageWords() const;

  const TSoubor& soubor_;
  const std::vector<std::string>& cmdLine_;
  TMyLog& log_;
  UiHost& ui_;
  THtmlSanitizer answerLog_;
  TAnswerDecoder answerText_;  // the answer by the charset its header declares
};

// Kind 3 runs CallLink(Strings[0], Strings[1], Strings[2]) and takes its result.
void RegisterLinkCommand(TCommandHandlers& handlers, TLinkCommand& link);
