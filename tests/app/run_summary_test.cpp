// The JSON run summary: what each command did, judged by an independent JSON reader.
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/program.h"
#include "app/run_session.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/recording_ui.h"
#include "util/json_text.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ReadFileBytes;

// Runs python's json module over file and prints what query (a Python expression over d)
// gives, one line.
std::string JsonQuery(const std::string& file, const std::string& query) {
  // The query is pasted into the program text as the arguments of print, so several expressions
  // joined by commas come back as one line with a space between them. Only the first line is read,
  // and a query that python can't run shows up in the exit code as well.
  ChildProcess python({testing_support::kPython, "-c",
                       "import json,sys\nd=json.load(open(sys.argv[1], encoding='utf-8'))\n"
                       "print(" +
                           query + ")",
                       file});
  std::string line = python.ReadLine(std::chrono::seconds(20));
  EXPECT_EQ(python.Wait(), 0);
  return line;
}

// The name doubles as the description. For the downloads below, from is the name on the server and
// to is the full path of the local copy.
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

// A real session runs two downloads against a local FTP server, where only cenik.txt exists. One
// command therefore succeeds with 300000 bytes and the other fails with none, and both must appear
// in the summary in script order.
TEST(RunSummary, RecordsEveryCommandWithItsBytesAndError) {
  ProgramHome home;
  testing_support::FtpServer server;
  testing_support::WriteFileBytes(server.Root() / "cenik.txt", std::string(300000, 'c'));
  UiHost ui;
  TProgram program(ui);
  TRunSession session(program);
  TSoubor& s = program.Soubor;
  s.FTPServer = "127.0.0.1:" + std::to_string(server.Port());
  s.UserName = server.User();
  s.Password = server.Password();
  s.Passive = true;
  // The quotation marks must be escaped in the JSON; the reader below has to give them back
  // unchanged.
  program.ScriptFileName = "vymena \"A\".osf";
  program.WorkspacePath = home.Folder();
  program.Commands.Add(Command(pk_Download, "Prikaz_Cenik", "cenik.txt", home / "cenik.txt"));
  program.Commands.Add(Command(pk_Download, "Prikaz_Chybi", "chybi.txt", home / "chybi.txt"));
  session.RunOrStop();

  const std::string file = home / "summary.json";
  // The caller hands in the outcome, and GroupFailed must read as status 3. An empty return value
  // means the file was written.
  ASSERT_EQ(WriteRunSummary(file, program, TRunOutcome::GroupFailed), "");
  EXPECT_EQ(JsonQuery(file, "d['status'], d['outcome'] != '', d['script'], d['shop'] != ''"),
            "3 True vymena \"A\".osf True");
  EXPECT_EQ(JsonQuery(file, "[(c['name'], c['result'], c['bytes']) for c in d['commands']]"),
            "[('Prikaz_Cenik', True, 300000), ('Prikaz_Chybi', False, 0)]");
  EXPECT_EQ(JsonQuery(file, "[c['error'] != '' for c in d['commands']]"), "[False, True]");
  // A short local transfer may round to zero seconds, so the bound includes zero.
  EXPECT_EQ(JsonQuery(file, "d['start'] <= d['end'], d['commands'][0]['seconds'] >= 0"),
            "True True");
  // Written through a temporary file: nothing else is left beside it.
  int entries = 0;
  // rfind with position 0 matches only at the start of the name, so this counts summary.json
  // itself and leftovers that add a suffix to it.
  for (const auto& e : std::filesystem::directory_iterator(home.Folder()))
    entries += e.path().filename().string().rfind("summary.json", 0) == 0;
  EXPECT_EQ(entries, 1);
}

// The option is taken out together with its value and wins over the environment. As the last
// argument it has no value, so it stays in the list and the result is empty.
TEST(RunSummary, OptionLeavesTheCommandLineAndEnvironmentIsTheFallback) {
  const struct {
    std::vector<std::string> args;
    const char* environment;
    const char* file;
    std::vector<std::string> left;
  } cases[] = {
      {{"run.osf", "--summary", "/tmp/s.json", "SHOPID=1"},
       nullptr,
       "/tmp/s.json",
       {"run.osf", "SHOPID=1"}},
      {{"run.osf", "SHOPID=1"}, "/var/s.json", "/var/s.json", {"run.osf", "SHOPID=1"}},
      {{"--summary", "/a.json", "run.osf"}, "/var/s.json", "/a.json", {"run.osf"}},
      {{"run.osf", "--summary"}, nullptr, "", {"run.osf", "--summary"}},
  };
  for (const auto& c : cases) {
    // The environment belongs to the whole process, so each case sets or clears the variable
    // itself instead of inheriting it from the case before.
    if (c.environment)
      setenv("TRANZO_SUMMARY", c.environment, 1);
    else
      unsetenv("TRANZO_SUMMARY");
    // TakeSummaryOption edits the list it is given, so each case works on a copy.
    std::vector<std::string> args = c.args;
    EXPECT_EQ(TakeSummaryOption(args), c.file);
    EXPECT_EQ(args, c.left);
  }
  unsetenv("TRANZO_SUMMARY");
}

TEST(RunSummary, UnwritableFolderIsReportedNotHidden) {
  UiHost ui;
  TProgram program(ui);
  EXPECT_NE(WriteRunSummary("/nonexistent-folder/s.json", program, TRunOutcome::Success), "");
}

}  // namespace

// Names come from the command line as the system's bytes; whatever they are, a JSON reader takes
// the document, and what the character set converts reads as its letters.
TEST(RunSummary, ValidJsonWhateverBytesTheNamesHold) {
  ProgramHome home;
  UiHost ui;
  TProgram program(ui);
  program.ScriptFileName = "v\xE9mena\xFF.osf";           // Latin bytes, no UTF-8
  program.WorkspacePath = "/srv/\xC3(\xED\xA0\x80/shop";  // a cut sequence, an encoded surrogate
  // The record is filled in by hand, since no command has to run to put odd bytes into a name and
  // an error text.
  TCommandRecord command;
  command.Name = "Prikaz_\xE8";
  command.Error = "Soubor \xE8 chyb\xED";
  program.Record.Commands.push_back(command);
  const std::string file = home / "summary.json";
  ASSERT_EQ(WriteRunSummary(file, program, TRunOutcome::Success), "");
  // Each byte that is not part of valid UTF-8 comes back as four visible characters: E9 reads as a
  // backslash followed by xE9. The cut sequence loses only its C3, and the "(" after it stays; the
  // surrogate is escaped as three separate bytes.
  EXPECT_EQ(JsonQuery(file, "d['script'], d['shop']"),
            "v\\xE9mena\\xFF.osf /srv/\\xC3(\\xED\\xA0\\x80/shop");
  EXPECT_EQ(JsonQuery(file, "d['commands'][0]['name'], d['commands'][0]['error']"),
            "Prikaz_\\xE8 Soubor \\xE8 chyb\\xED");
}

TEST(RunSummary, SystemNamesAreConvertedFromTheirCharacterSet) {
  struct Case {
    const char* codeset;
    std::string bytes;
    std::string utf8;
  };
  // In ISO-8859-2 the byte FD is ý and EC is ě, so the first name becomes "výměna.osf".
  const std::vector<Case> cases = {
      {"ISO-8859-2", "v\xFDm\xECna.osf", "výměna.osf"},
      {"UTF-8", "výměna \xE9.osf", "výměna \xE9.osf"},  // kept, for JsonString to escape
      {"ANSI_X3.4-1968", "výměna.osf", "výměna.osf"},   // the C locale: UTF-8 by convention
      {"ISO-8859-2", "plain.osf", "plain.osf"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemNameToUtf8(c.bytes, c.codeset), c.utf8) << c.codeset;
  // The lone E9 is written with a doubled backslash, which a JSON reader turns back into one. C4
  // 8D is a whole UTF-8 letter and passes through unchanged.
  EXPECT_EQ(JsonString("a\xE9z\xC4\x8D"), "\"a\\\\xE9z\xC4\x8D\"");
}
