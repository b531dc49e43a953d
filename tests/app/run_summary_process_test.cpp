// The summary a monitor reads, beside the last line the run printed: its outcome is that line
// word for word, its causes say what the run expected, and a run turned away by another one
// still names the script and the shop it was started for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/folder_lock.h"
#include "program_command.h"
#include "support/http_shop.h"
#include "util/cp1250.h"

using program_command::ProgramCommand;
using program_command::Result;
using ::testing::HasSubstr;
using testing_support::ChildProcess;
using testing_support::LastLineOf;

namespace {

using RunSummaryProcess = ProgramCommand;

// What query (a Python expression over the document d) gives, as python's json module reads the
// summary.
std::string JsonQuery(const std::string& file, const std::string& query) {
  ChildProcess python({testing_support::kPython, "-c",
                       "import json,sys\nd=json.load(open(sys.argv[1], encoding='utf-8'))\n"
                       "v=(" +
                           query + ")\nsys.stdout.buffer.write((v if isinstance(v, str) else repr(v)).encode() + b'\\n')",
                       file});
  std::string text = python.ReadRest(std::chrono::seconds(20));
  EXPECT_EQ(python.Wait(), 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Every ending of a run prints its outcome last; the summary repeats that line exactly, and a
// failed page call says what its answer had to say, on standard error and in the summary.
TEST_F(RunSummaryProcess, OutcomeIsTheLastLinePrintedAndCausesSayWhatWasExpected) {
  WriteQuietShop();
  testing_support::ShopHttpServer shop;
  const std::string page = "Prikaz_L=3;Zavolat stránku;1;http://" + shop.HostPort();
  const std::string failing = page + "/obchod/scripts/fail.asp";
  const struct {
    const char* name;
    std::vector<std::string> script;
    int code;
    const char* lastLine;
    const char* cause;  // of the page call, on standard error and in the summary; "" for none
  } cases[] = {
      {"no groups, an answer that is not OK",
       {failing},
       3,
       "Výměna dat skončila, některý příkaz selhal. (stav 3)",
       "Poslední řádek odpovědi stránky musí začínat „OK“, je však „CHYBA“."},
      {"an answer whose last line is empty",
       {page + "/obchod/scripts/ok_blank.asp"},
       3,
       "Výměna dat skončila, některý příkaz selhal. (stav 3)",
       "Poslední řádek odpovědi stránky musí začínat „OK“, je však prázdný."},
      {"a group fails",
       {"ACTION_1=Objednávky;L", failing, "ACTION_2=Pauza;P", "Prikaz_P=4;Krátká pauza;1;;;;;;0"},
       3,
       "Výměna dat skončila, selhala skupina akcí: \"Objednávky\". (stav 3)",
       "Poslední řádek odpovědi stránky musí začínat „OK“, je však „CHYBA“."},
      {"success",
       {page + "/obchod/scripts/ok.asp"},
       0,
       "Výměna dat skončila úspěšně. (stav 0)",
       ""},
  };
  const std::string summary = home / "summary.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : c.script) text += line + "\r\n";
    home.Write("run.osf", Utf8ToCp1250(text));
    const Result r = Run("run.osf SHOPDIR='" + (home / "shop") + "' --summary '" + summary + "'");
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(LastLineOf(r.err), c.lastLine);
    EXPECT_EQ(JsonQuery(summary, "d['outcome']"), c.lastLine);
    EXPECT_EQ(JsonQuery(summary, "d['status']"), std::to_string(c.code));
    const std::string error = JsonQuery(summary, "d['commands'][0]['error']");
    EXPECT_EQ(error, c.cause);
    if (*c.cause) {
      EXPECT_THAT(r.err, HasSubstr("Příkaz \"Zavolat stránku\" selhal: " + std::string(c.cause)));
    }
  }
  // The exchange log keeps the answer as it came, with no line added for the failure.
  const std::string log = Cp1250ToUtf8(testing_support::ReadFileOr(home / "Tranzo.log.htm"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("musí začínat")));
}

// A run that gave up waiting for another one ran nothing, but its summary names the script and
// the shop it was started for, and its outcome is the line it printed.
TEST_F(RunSummaryProcess, ARunTurnedAwayByTheLockNamesItsScriptAndShop) {
  WriteQuietShop();
  TFolderLock holder;
  ASSERT_TRUE(holder.Acquire(home.Folder(), 0));
  const std::string summary = home / "summary.json";
  const Result r = Run("run.osf SHOPDIR='" + (home / "shop") + "' --summary '" + summary + "'",
                       {"TRANZO_LOCK_SECONDS=1"});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_EQ(LastLineOf(r.err), "Výměna dat byla přerušena. (stav 4)");
  EXPECT_EQ(JsonQuery(summary, "d['outcome'], d['script'], d['shop'], d['commands']"),
            "('Výměna dat byla přerušena. (stav 4)', 'run.osf', '" + (home / "shop") + "', [])");
}

}  // namespace
