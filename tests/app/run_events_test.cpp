// The run's event stream, followed from outside on whole runs against a real FTP server: what
// the transfers publish is what the displays, the log and the run record take, and a batch over
// several connections hands its events over on the main thread, one line's block at a time.
#include "app/run_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "app/console_ui.h"
#include "app/program.h"
#include "app/run_session.h"
#include "support/ftp_server.h"
#include "support/http_shop.h"
#include "support/recording_ui.h"
#include "support/sshd_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadFileOr;

TPrikaz Command(int kind, const std::string& name, const std::string& from, const std::string& to) {
  TPrikaz c;
  c.Kind = kind;
  c.Name = name;
  c.Enabled = true;
  c.Description = name;
  c.Strings[0] = from;
  c.Strings[1] = to;
  return c;
}

// Every event the stream delivers, with the thread it was delivered on.
struct Recorder : TRunEventSubscriber {
  void OnRunEvent(const TRunEvent& event) override {
    Events.push_back(event);
    Threads.push_back(std::this_thread::get_id());
  }
  std::vector<TRunProgress> Progress(TProgressKind kind) const {
    std::vector<TRunProgress> out;
    for (const TRunEvent& e : Events)
      if (const auto* p = std::get_if<TRunProgress>(&e); p && p->Kind == kind) out.push_back(*p);
    return out;
  }
  std::vector<TRunEvent> Events;
  std::vector<std::thread::id> Threads;
};

std::string Contents(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

struct StreamRun {
  explicit StreamRun(UiHost& ui) : program(ui), session(program) {
    session.Events().Subscribe(recorder);
    TSoubor& s = program.Soubor;
    s.FTPServer = "127.0.0.1:" + std::to_string(server.Port());
    s.UserName = server.User();
    s.Password = server.Password();
    s.Passive = true;
    program.WorkspacePath = home.Folder();
  }
  ~StreamRun() { session.Events().Unsubscribe(recorder); }

  ProgramHome home;
  testing_support::FtpServer server;
  TProgram program;
  TRunSession session;
  Recorder recorder;
};

// The operator who trusts every key: answers the message box with Yes, noting the thread.
class TrustingUi : public RecordingUi {
 public:
  Answer MessageBoxWithDefault(const std::string& text, const std::string&, Buttons, Icon,
                               Answer) override {
    Messages.push_back(text);
    Threads.push_back(std::this_thread::get_id());
    return Answer::Yes;
  }
  std::vector<std::thread::id> Threads;
};

const char* const kTrusted = "Obsluha klíči důvěřuje; byl uložen do souboru known_hosts.";
const char* const kRefused = "Obsluha klíči nedůvěřuje.";

// A batch upload over SFTP to a server whose key nobody has vouched for: the connection that
// meets it first asks whether to trust it. The question is asked and answered on the main thread
// through the stream, after the connection's own line saying why and before the line with the
// answer, with one connection and with four (where the asking one is on a thread of its own and
// keeps its lines). An unattended console answers with the default, No, printing the question.
TEST(RunEvents, AHostKeyQuestionGoesThroughTheStreamInOrderWithItsConnectionsLines) {
  struct Case {
    const char* name;
    bool console;
    int connections;
  };
  for (const Case& c :
       {Case{"operator, one connection", false, 1}, Case{"operator, four connections", false, 4},
        Case{"unattended console", true, 1}}) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto sshd = testing_support::StartSshd(why);
    if (!sshd) GTEST_SKIP() << "sshd cannot run here: " << why;
    sshd->Put("prijem/.zde", "");
    std::FILE* out = std::tmpfile();
    ConsoleUi console(out, false, [] { return std::chrono::steady_clock::now(); });
    TrustingUi operatorUi;
    UiHost& ui = c.console ? static_cast<UiHost&>(console) : operatorUi;
    ProgramHome home;
    TProgram program(ui);
    TRunSession session(program);
    Recorder recorder;
    session.Events().Subscribe(recorder);
    program.Soubor.FTPServer = "sftp://" + sshd->Address();
    program.Soubor.UserName = sshd->User();
    program.Soubor.Password = sshd->Password();
    program.WorkspacePath = home.Folder();
    program.Options.Connections = c.connections;
    std::string list;
    for (int i = 0; i < 6; ++i) {
      home.Write("data/v" + std::to_string(i) + ".bin", std::string(50000, 'v'));
      list += "data\\v" + std::to_string(i) + ".bin;prijem/v" + std::to_string(i) + ".bin;\r\n";
    }
    home.Write("orders.lst", list);
    program.Commands.Add(Command(pk_BatchUpload, "Davka", "orders.lst", "sent.txt"));
    session.RunOrStop();
    session.Events().Unsubscribe(recorder);

    const std::vector<TRunEvent>& e = recorder.Events;
    for (const std::thread::id& id : recorder.Threads) ASSERT_EQ(id, std::this_thread::get_id());
    for (const std::thread::id& id : operatorUi.Threads) EXPECT_EQ(id, std::this_thread::get_id());
    int questions = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      const auto* q = std::get_if<TRunQuestion>(&e[i]);
      if (!q) continue;
      ++questions;
      EXPECT_NE(q->Text.find(sshd->HostKeyFingerprint()), std::string::npos) << q->Text;
      EXPECT_EQ(q->Default, TAnswerButton::No);
      ASSERT_GT(i, 0u);
      const auto* before = std::get_if<TRunLogLine>(&e[i - 1]);
      ASSERT_NE(before, nullptr);
      EXPECT_NE(before->Text.find("127.0.0.1"), std::string::npos) << before->Text;
      ASSERT_LT(i + 1, e.size());
      const auto* answered = std::get_if<TRunAnswered>(&e[i + 1]);
      ASSERT_NE(answered, nullptr);
      EXPECT_EQ(answered->Question, *q);
      EXPECT_EQ(answered->Answer.Button, c.console ? TAnswerButton::No : TAnswerButton::Yes);
      // The connection's next line; other events (the bytes in flight) may come between.
      const TRunLogLine* after = nullptr;
      for (std::size_t k = i + 2; k < e.size() && !after; ++k)
        after = std::get_if<TRunLogLine>(&e[k]);
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(after->Text, c.console ? kRefused : kTrusted);
    }
    const std::string known = ReadFileOr(home / "known_hosts");
    const std::string printed = Contents(out);
    if (c.console) {
      EXPECT_GE(questions, 1);
      EXPECT_EQ(known, "");
      EXPECT_NE(printed.find(std::string(kRunMessageCaption) + ": Server [127.0.0.1]:"),
                std::string::npos)
          << printed;
    } else {
      EXPECT_EQ(questions, 1);
      EXPECT_EQ(operatorUi.Messages.size(), 1u);
      EXPECT_NE(known.find(sshd->HostKey().substr(0, 40)), std::string::npos);
      EXPECT_EQ(ReadFileOr(sshd->Root() / "prijem/v5.bin"), std::string(50000, 'v'));
    }
    std::fclose(out);
  }
}

// A download's progress, as published, is what the terminal's line shows: the last report is
// the whole file, and its line is the last one drawn; the record's bytes are the file's.
TEST(RunEvents, DownloadProgressReachesTheConsoleLineAsPublished) {
  std::FILE* out = std::tmpfile();
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  ConsoleUi console(out, true, [&now] { return now += 10ms; });
  StreamRun run(console);
  constexpr long long kSize = 3 << 20;
  testing_support::WriteFileBytes(run.server.Root() / "cenik.bin",
                                  std::string(static_cast<std::size_t>(kSize), 'c'));
  run.program.Commands.Add(
      Command(pk_Download, "Prikaz_Cenik", "cenik.bin", run.home / "cenik.bin"));
  run.session.RunOrStop();

  const std::vector<TRunProgress> bytes = run.recorder.Progress(TProgressKind::Download);
  ASSERT_GT(bytes.size(), 1u);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    EXPECT_GE(bytes[i].Done, bytes[i - 1].Done) << i;  // the end of the data repeats the count
    EXPECT_EQ(bytes[i].Total, kSize) << i;
    EXPECT_EQ(bytes[i].File, bytes[0].File) << i;
  }
  EXPECT_EQ(bytes.back().Done, kSize);
  EXPECT_NE(bytes[0].File.find("cenik.bin"), std::string::npos) << bytes[0].File;
  long long moved = 0;
  for (const TRunEvent& e : run.recorder.Events)
    if (const auto* m = std::get_if<TRunFileMoved>(&e)) moved += m->Bytes;
  EXPECT_EQ(moved, kSize);
  ASSERT_EQ(run.program.Record.Commands.size(), 1u);
  EXPECT_EQ(run.program.Record.Commands[0].Bytes, kSize);
  const std::string text = Contents(out);
  const std::string last = "\r\x1b[Kcenik.bin  3.0 MiB z 3.0 MiB";
  const auto at = text.rfind("\r\x1b[K");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at, last.size()), last) << text.substr(at);
  std::fclose(out);
}

// Four connections: every event reaches the subscribers on the main thread, and between two
// batch lines' reports lies exactly one line's block: its log lines (naming its own file), then
// the bytes its file moved, then its report. Each file is counted once, by its own size.
TEST(RunEvents, PoolHandsEachLineBlockToTheMainThreadInOrder) {
  RecordingUi ui;
  StreamRun run(ui);
  run.program.Options.Connections = 4;
  std::filesystem::create_directory(run.server.Root() / "prijem");
  std::map<std::string, long long> sizes;
  std::string list;
  for (int i = 0; i < 12; ++i) {
    const std::string source = "data\\v" + std::to_string(i) + ".bin";
    sizes[source] = 200000 + 7919 * i;
    run.home.Write("data/v" + std::to_string(i) + ".bin",
                   std::string(static_cast<std::size_t>(sizes[source]), 'x'));
    list += source + ";prijem/v" + std::to_string(i) + ".bin;\r\n";
  }
  run.home.Write("orders.lst", list);
  run.program.Commands.Add(Command(pk_BatchUpload, "Davka", "orders.lst", "sent.txt"));
  run.session.RunOrStop();

  const Recorder& r = run.recorder;
  ASSERT_FALSE(r.Events.empty());
  for (const std::thread::id& id : r.Threads) ASSERT_EQ(id, std::this_thread::get_id());
  std::vector<std::string> block;  // log lines since the last line's report
  long long blockMoved = 0, moved = 0;
  int lines = 0;
  for (const TRunEvent& e : r.Events) {
    if (const auto* l = std::get_if<TRunLogLine>(&e)) {
      block.push_back(l->Text);
    } else if (const auto* m = std::get_if<TRunFileMoved>(&e)) {
      blockMoved += m->Bytes;
    } else if (const auto* p = std::get_if<TRunProgress>(&e);
               p && p->Kind == TProgressKind::BatchLine) {
      ++lines;
      SCOPED_TRACE(p->File);
      EXPECT_TRUE(p->Sent);
      int named = 0;
      for (const std::string& text : block)
        if (text.rfind("Zdroj : ", 0) == 0) {
          ++named;
          EXPECT_EQ(text, "Zdroj : " + p->File);
        }
      EXPECT_EQ(named, 1);
      EXPECT_EQ(blockMoved, sizes[p->File]);
      moved += blockMoved;
      block.clear();
      blockMoved = 0;
    }
  }
  EXPECT_EQ(lines, 12);
  long long total = 0;
  for (const auto& [name, size] : sizes) total += size;
  EXPECT_EQ(moved, total);
  ASSERT_EQ(run.program.Record.Commands.size(), 1u);
  EXPECT_EQ(run.program.Record.Commands[0].Bytes, total);
}

// What the interpreter and the commands without a transfer session tell: each event as
// "start", "line", "html", "status" or "failure" with its text (other events left out).
std::vector<std::string> Told(const std::vector<TRunEvent>& events) {
  std::vector<std::string> out;
  for (const TRunEvent& e : events) {
    if (const auto* s = std::get_if<TRunCommandStart>(&e))
      out.push_back("start " + std::to_string(s->Index) + " " + s->Description);
    else if (const auto* l = std::get_if<TRunLogLine>(&e))
      out.push_back((l->LineBreak ? "line " : "text ") + l->Text);
    else if (const auto* h = std::get_if<TRunLogHtml>(&e))
      out.push_back("html " + h->Html);
    else if (const auto* t = std::get_if<TRunStatus>(&e))
      out.push_back("status " + t->Text);
    else if (const auto* f = std::get_if<TRunFailure>(&e))
      out.push_back("failure " + f->Text);
  }
  return out;
}

// The host writes a failure to standard error; this one keeps it.
class FailureUi : public RecordingUi {
 public:
  void ReportFailure(const std::string& text) override { Failures.push_back(text); }
  std::vector<std::string> Failures;
};

// A pause, a condition, a page call and a failing download: each command's start, the run's own
// lines and status texts, the page call's steps and answer, and the failure for standard error
// all reach a subscriber, in the order they happened; the log and the host take the same.
TEST(RunEvents, TheRunsOwnEventsAndAPageCallReachASubscriberInOrder) {
  FailureUi ui;
  StreamRun run(ui);
  testing_support::ShopHttpServer shop;
  run.program.Soubor.Server = shop.HostPort();
  run.program.Soubor.RemotePath = "/obchod";
  TPrikaz pause = Command(pk_Pause, "Pauza", "", "");
  pause.Ints[0] = 0;
  TPrikaz condition = Command(pk_Condition, "Vysledek", "", "");
  run.program.Commands.Add(pause);
  run.program.Commands.Add(condition);
  run.program.Commands.Add(Command(pk_EndCondition, "Konec", "", ""));
  run.program.Commands.Add(Command(pk_Link, "Stranka", "scripts/ok.asp", ""));
  run.program.Commands.Add(Command(pk_Download, "Chybi", "chybi.bin", run.home / "chybi.bin"));
  run.session.RunOrStop();

  const std::vector<std::string> told = Told(run.recorder.Events);
  std::string all;
  for (const std::string& t : told) all += t + "\n";
  SCOPED_TRACE(all);
  const std::vector<std::string> first(told.begin(),
                                       told.begin() + std::min<std::size_t>(told.size(), 11));
  EXPECT_EQ(first, (std::vector<std::string>{"start 0 Pauza", "status ", "status Pauza 0 sekund",
                                             "status Konec pauzy", "start 1 Vysledek", "status ",
                                             "line podmínka je splněna", "start 2 Konec", "status ",
                                             "start 3 Stranka", "status "}));
  // The page call's steps and answer (each the start of an event's text), in order, with other
  // events (bytes received) between.
  const std::vector<std::string> page = {"line Data formulare: ",
                                         "status Připojuje se k serveru: '127.0.0.1'",
                                         "line Připojuje se k serveru: '127.0.0.1'",
                                         "line Zahájeno čtení ze stránky /obchod/scripts/ok.asp.",
                                         "html <html><body>\r\nImport proveden.\r\nOK",
                                         "text Přečetl 3 řádků.",
                                         "status OK",
                                         "start 4 Chybi"};
  std::size_t at = 11;
  for (const std::string& wanted : page) {
    while (at < told.size() && told[at].rfind(wanted, 0) != 0) ++at;
    ASSERT_LT(at, told.size()) << "missing, or out of order: " << wanted;
  }
  ASSERT_FALSE(told.empty());
  const std::string failure = "failure Příkaz \"Chybi\" selhal: ";
  EXPECT_EQ(told.back().rfind(failure, 0), 0u) << told.back();
  ASSERT_EQ(ui.Failures.size(), 1u);
  EXPECT_EQ("failure " + ui.Failures[0], told.back());
  EXPECT_EQ(std::count(told.begin(), told.end(), "status OK"), 1);

  // The exchange log holds what the events said: five headers, the condition's line, the answer.
  std::string log;
  for (int i = 0; i < run.session.Log().Count(); ++i) log += run.session.Log()[i];
  EXPECT_NE(log.find("podmínka je splněna<br>"), std::string::npos);
  EXPECT_NE(log.find("<html><body>"), std::string::npos);
  std::size_t headers = 0;
  for (std::size_t p = log.find("Vykonávám příkaz"); p != std::string::npos;
       p = log.find("Vykonávám příkaz", p + 1))
    ++headers;
  EXPECT_EQ(headers, 5u);

  // The record has each command once, the failure with the cause standard error gave.
  const std::vector<TCommandRecord>& record = run.program.Record.Commands;
  ASSERT_EQ(record.size(), 5u);
  EXPECT_EQ(record[3].Name, "Stranka");
  EXPECT_TRUE(record[3].Result);
  EXPECT_EQ(record[4].Name, "Chybi");
  EXPECT_FALSE(record[4].Result);
  EXPECT_EQ("Příkaz \"Chybi\" selhal: " + record[4].Error, ui.Failures[0]);
}

}  // namespace
