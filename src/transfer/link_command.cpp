#include "transfer/link_command.h"

#include <algorithm>
#include <memory>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "platform/files.h"
#include "platform/user_interface.h"
#include "script/command_table.h"
#include "transfer/answer_file.h"
#include "transfer/link.h"
#include "util/answer_charset.h"
#include "util/cp1250.h"
#include "util/text.h"

TLinkCommand::TLinkCommand(const TSoubor& soubor, const std::vector<std::string>& cmdLine,
                           TMyLog& log, UiHost& ui, TAnswerDirectives::TResolvePath resolvePath)
    : AnswerDirectives(Directives, log, std::move(resolvePath)),
      soubor_(soubor),
      cmdLine_(cmdLine),
      log_(log),
      ui_(ui) {
  HTTP.Request.NoCache = true;
  HTTP.Events.Pump = [this] { ui_.ProcessMessages(); };
  HTTP.Events.OnBeforeLogin = [this](T_TcpIp&, const std::string& server) {
    ShowStep("Připojuje se k serveru: '" + server + "'", true);
  };
  HTTP.Events.OnLoggedIn = [this](T_TcpIp&, const std::string& server) {
    ShowStep("Přihlášen k serveru " + server, true);
  };
  HTTP.Events.OnSecured = [this](T_TcpIp&, const std::string& description) {
    LogLine("Zabezpečené spojení: " + description);
  };
  // The path carries the query, and with it the shop password.
  HTTP.BodyEvents.OnBeforeRead = [this](T_HTTP&, const std::string&, const std::string& path) {
    ShowStep("Zahájeno čtení ze stránky " + MaskPasswords(path) + ".", true);
  };
  HTTP.BodyEvents.OnGetData = [this](T_HTTP&, int count, const char* block) {
    GetData(count, block);
  };
}

void TLinkCommand::Tell(const TRunEvent& event) {
  if (RunEvents)
    RunEvents->Publish(event);
  else
    WriteToRun(log_, ui_, event);
}

void TLinkCommand::ShowStep(const std::string& text, bool toLog) {
  Status(text);
  // The progress window shows the status text, and only when the script has action groups.
  if (soubor_.HasGroups) ui_.ShowProgressText(text);
  if (toLog) LogLine(text);
}

void TLinkCommand::GetData(int count, const char* block) {
  const long long before = ReceivedBytes;
  ReceivedBytes += count;
  ShowStep("Přijato " + IntToStr(ReceivedBytes) + " bytů.", false);
  if (count <= 0 || before >= LoggedAnswerBytes()) return;
  try {
    const long long room = LoggedAnswerBytes() - before;
    LogAnswer(answerText_.Feed(std::string_view(block, std::min<long long>(count, room)),
                               HTTP.Answer.AnswerHeaders));
    if (count > room) {
      EndLoggedAnswer();
      Tell(TRunLogHtml{"… (zbytek odpovědi se do protokolu nezapisuje)"});
    }
  } catch (const std::exception& e) {
    DebugLog("      onGetData - chyba");
    DebugLog(e.what());
  }
}

long long TLinkCommand::LoggedAnswerBytes() const {
  return static_cast<long long>(HTTP.Limits.LoggedAnswerBytes);
}

void TLinkCommand::LogAnswer(std::string_view html) {
  const std::string safe = answerLog_.Feed(html);
  if (!safe.empty()) Tell(TRunLogHtml{safe});
}

void TLinkCommand::EndLoggedAnswer() {
  const std::string rest = answerLog_.Finish();
  if (!rest.empty()) Tell(TRunLogHtml{rest});
}

std::vector<std::string> TLinkCommand::PageWords() const {
  std::vector<std::string> words = cmdLine_;
  bool namesFile = false;
  try {
    namesFile = !words.empty() && FileExists(ExpandToProgramFolder(words.front()));
  } catch (const std::exception&) {
    namesFile = false;  // a drive this system does not map names no file here
  }
  if (namesFile) words.erase(words.begin());
  return words;
}

namespace {

// The most of a wrong answer line that a failure's cause repeats.
constexpr std::size_t kShownAnswerBytes = 200;

// Why an answer that arrived fails the call: its last line is not the one it had to be.
std::string NotOkCause(const std::string& answer) {
  if (answer.empty()) return "Poslední řádek odpovědi stránky musí začínat „OK“, je však prázdný.";
  std::size_t size = std::min(answer.size(), kShownAnswerBytes);
  while (size < answer.size() && size > 0 && (answer[size] & 0xC0) == 0x80) --size;
  const std::string shown = answer.substr(0, size) + (size < answer.size() ? "…" : "");
  return "Poslední řádek odpovědi stránky musí začínat „OK“, je však „" + shown + "“.";
}

}  // namespace

bool TLinkCommand::CallLink(const std::string& url, const std::string& formData,
                            const std::string& saveAs, std::string& answer) {
  TCallOutcome outcome = Call(url, formData, saveAs);
  answer = std::move(outcome.Answer);
  return outcome.Ok;
}

TLinkCommand::TCallOutcome TLinkCommand::Call(const std::string& url, const std::string& formData,
                                              const std::string& saveAs) {
  TCallOutcome outcome;
  std::string& answer = outcome.Answer;
  std::string requestError;  // why no answer came
  LastResult = false;
  ReceivedBytes = 0;
  SentBytes = 0;
  HTTP.Request.ExtraHeaders = Cookies.CookieHeader();
  answerText_ = {};

  // Everything shown keeps the placeholder; only what goes on the wire has the password, and
  // it is put in last so that nothing in it can act as a marker.
  std::string shownTarget = InsertVersionFields(
      CompleteLinkAddress(url, soubor_.Server, soubor_.RemotePath), soubor_.ClientVersion);
  std::string shownForm = InsertVersionFields(formData, soubor_.ClientVersion);
  LogLine("Data formulare: " + shownForm);
  shownTarget = ApplyCommandLineMarker(shownTarget, PageWords());
  HTTP.Request.URL = InsertShopPassword(shownTarget, soubor_.ShopPassword);
  if (shownTarget != url)
    Tell(TRunLogHtml{"<em>nová cesta: " + EscapeHtml(shownTarget) + "</em><br>"});
  HTTP.Peer.TlsPins = soubor_.TlsPins;
  HTTP.Request.Proxy = soubor_.UseProxy && !soubor_.Proxy.empty()
                           ? soubor_.Proxy + ":" + soubor_.HTTPPort
                           : std::string();

  // A saved answer goes to its file as it arrives; memory keeps only its head.
  std::unique_ptr<TAnswerFile> saved;
  std::string saveError;
  if (!saveAs.empty()) {
    try {
      saved = std::make_unique<TAnswerFile>(
          ExpandToLocalPath(Replace(saveAs, "/", "\\"), soubor_.LocalPath));
      HTTP.BodyEvents.BodySink = [&saved](const char* data, std::size_t size) {
        saved->Write(data, size);
      };
    } catch (const std::exception& e) {
      saveError = e.what();
    }
  }
  try {
    if (!shownForm.empty()) {
      HTTP.Stream.SetBytes(Utf8ToCp1250(InsertShopPassword(shownForm, soubor_.ShopPassword)) +
                           "\r\n");
      HTTP.Post();
    } else {
      HTTP.Stream.Clear();
      HTTP.Action();
    }
  } catch (const ELimitExceeded& e) {
    // A cut answer must not replace the previous one: the file is not saved.
    LogLine("Chyba: " + std::string(e.what()));
    requestError = e.what();
    if (saved) saveError = e.what();
    saved.reset();
  } catch (const EAnswerCutShort& e) {
    LogLine("Chyba: " + std::string(e.what()));
    requestError = e.what();
    if (saved) saveError = e.what();
    saved.reset();
  } catch (const std::exception& e) {
    LogLine("Chyba: " + std::string(e.what()));
    requestError = e.what();
  }
  HTTP.BodyEvents.BodySink = nullptr;
  EndLoggedAnswer();

  if (!HTTP.Answer.AnswerHeaders.empty()) Cookies.StoreCookie(HTTP.Answer.AnswerHeaders);
  const std::string text = DecodeAnswer(HTTP.Stream.Bytes(), HTTP.Answer.AnswerHeaders);
  const std::vector<std::string> lines = TextLines(text);
  // The head in memory is all there is of an answer too long to keep; its file has the rest.
  const bool cut = saved && HTTP.Answer.BodyCut;
  const long long count = cut ? saved->Lines() : static_cast<long long>(lines.size());
  Tell(TRunLogLine{"Přečetl " + IntToStr(count) + " řádků.", false});

  try {
    if (text.find("<!--**") != std::string::npos || text.find("<**") != std::string::npos)
      AnswerDirectives.ProcessDirectives(lines);
    if (!saveAs.empty()) {
      if (!saved) throw EFileError(saveError);
      saved->Commit();
    }
  } catch (const std::exception& e) {
    // The command is judged by the answer alone, but a lost output must not go unnoticed.
    LogLine("Chyba: " + std::string(e.what()));
  }

  answer = LinkAnswer(
      cut ? std::vector<std::string>{DecodeAnswer(saved->LastLine(), HTTP.Answer.AnswerHeaders)}
          : lines);
  if (lines.empty()) {
    std::string status = "Chyba http " + HTTP.Answer.StatusText;
    Status(status);
    Tell(TRunLogLine{status, false});
    outcome.Cause = requestError.empty() ? status : requestError;
  } else if (ReceivedBytes == 0) {
    // A POST's answer was not logged while it arrived; the log takes it now, as much of it as
    // of a GET's.
    long long logged = 0;
    for (const std::string& line : lines) {
      if (Trim(line).empty()) continue;
      if (logged >= LoggedAnswerBytes()) {
        Tell(TRunLogHtml{"… (zbytek odpovědi se do protokolu nezapisuje)"});
        break;
      }
      std::string status = HTTP.Answer.StatusText + " " + line;
      logged += static_cast<long long>(status.size());
      Status(status);
      const std::string safe = answerLog_.Feed(line);
      Tell(TRunLogHtml{EscapeHtml(HTTP.Answer.StatusText) + " " + safe});
    }
    EndLoggedAnswer();
  }
  if (UpperCase(answer).starts_with("OK")) {
    LastResult = true;
    Status(answer);
  } else if (outcome.Cause.empty()) {
    // The log shows the answer as it came; what it lacks is said where the run's result is read.
    outcome.Cause = requestError.empty() ? NotOkCause(answer) : requestError;
  }
  outcome.Ok = LastResult;
  return outcome;
}

void RegisterLinkCommand(TCommandHandlers& handlers, TLinkCommand& link) {
  handlers.Register(pk_Link, [&link](const TPrikaz& command, TCommandContext&) {
    const TLinkParams p = TLinkParams::From(command);
    TLinkCommand::TCallOutcome outcome = link.Call(p.Address, p.FormData, p.SaveAs);
    return TCommandResult(OutcomeOf(outcome.Ok), std::move(outcome.Cause));
  });
}
