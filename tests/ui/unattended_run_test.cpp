#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "qt_app.h"
#include "support/process.h"
#include "util/cp1250.h"

namespace {

using testing_support::ChildProcess;
using testing_support::kPython;
using testing_support::LastLineOf;
using testing_support::ReadFileBytes;
using testing_support::ReadFileOr;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kProgram = std::string(TRANZO_BINARY_DIR) + "/tranzo";
const std::string kShopServer = std::string(TRANZO_SOURCE_DIR) + "/tools/demo/shop_server.py";

// A script with two action groups: the price list comes down, the order (named by its full
// path: an upload's source is taken as written) goes up.
std::string Script(const std::string& priceList, const std::string& workspace) {
  return "TITUL=Zkušební výměna s obchodem\r\n"
         "ACTION_1=Stažení ceníku;Cenik\r\n"
         "Prikaz_Cenik=1;Stáhnout ceník;1;" +
         priceList +
         ";<workspace>\\prijato\\cenik.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n"
         "ACTION_2=Odeslání objednávky;Objednavka\r\n"
         "Prikaz_Objednavka=2;Odeslat objednávku;1;" +
         workspace +
         "/data/objednavka.txt;orders/objednavka.txt;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n";
}

struct Outcome {
  int code = -1;
  std::string lastLine;
  std::string output;
};

// The demo shop server (FTP and web pages on loopback) with a program folder and a workspace;
// the program is started the way the shop application starts it and must end by itself. The
// server's public-key page fails, so a shop that wants encryption cannot agree a key.
class UnattendedRunTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        kPython, kShopServer, "--root", dir_ / "server", "--workspace", Workspace(), "--home",
        Home(), "--secure-fault", "public-key-page"});
    for (std::string line; line != "READY";) line = server_->ReadLine();
  }

  std::string Home() const { return dir_ / "home"; }
  std::string Workspace() const { return dir_ / "workspace"; }

  void WriteScript(const std::string& text) const {
    WriteFileBytes(Home() + "/run.osf", Utf8ToCp1250(text));
  }

  // Runs the program on run.osf; `wrapper` goes in front of it (xvfb-run).
  Outcome Run(const std::vector<std::string>& wrapper = {},
              const std::string& platform = "offscreen", const std::string& script = "run.osf") {
    std::vector<std::string> argv = wrapper;
    const std::vector<std::string> program = {"/bin/sh", "-c",   "exec \"$0\" \"$@\" 2>&1",
                                              kProgram,  script, "SHOPDIR=" + Workspace()};
    argv.insert(argv.end(), program.begin(), program.end());
    ChildProcess child(argv, {"TRANZO_HOME=" + Home(), "TRANZO_REGISTRY=" + (dir_ / "reg.ini"),
                              "QT_QPA_PLATFORM=" + platform,
                              "TRANZO_PROGRESS_SNAPSHOT=" + (dir_ / "progress.png")});
    Outcome out;
    out.output = child.ReadRest(std::chrono::seconds(60));
    out.lastLine = LastLineOf(out.output);
    out.code = child.Wait(std::chrono::seconds(60));
    return out;
  }

  std::string Snapshot() const { return dir_ / "progress.png"; }

  // Whether the shop's server.ini asks for encryption.
  void SetEncrypting(bool encrypting) const {
    const std::string ini = Workspace() + "/server.ini";
    std::string settings = ReadFileBytes(ini);
    const std::string plain = "FTP_Encrypting=0", secure = "FTP_Encrypting=1";
    const auto at = settings.find(encrypting ? plain : secure);
    if (at != std::string::npos) settings.replace(at, plain.size(), encrypting ? secure : plain);
    WriteFileBytes(ini, settings);
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(UnattendedRunTest, EndsByItselfWithTheStatusOfItsOutcome) {
  const struct {
    const char* name;
    std::string script;  // empty: no script file
    bool encrypting;     // the shop wants encryption the server cannot agree
    int code;
    const char* outcome;
  } cases[] = {
      {"groups_succeed", Script("texts/cenik.txt", Workspace()), false, 0, "úspěšně. (stav 0)"},
      {"script_missing", "", false, 1, "(stav 1)"},
      {"group_fails", Script("texts/neni.txt", Workspace()), false, 3,
       "selhala skupina akcí: \"Stažení ceníku\". (stav 3)"},
      {"secure_session_refused", Script("texts/cenik.txt", Workspace()), true, 4,
       "přerušena. (stav 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Home() + "/run.osf");
    if (!c.script.empty()) WriteScript(c.script);
    SetEncrypting(c.encrypting);

    const Outcome out = Run();
    EXPECT_EQ(out.code, c.code) << out.output;
    EXPECT_NE(out.lastLine.find(c.outcome), std::string::npos) << out.lastLine;
    if (c.code == 0) {
      EXPECT_NE(Cp1250ToUtf8(ReadFileOr(Workspace() + "/prijato/cenik.txt")).find("Ceník"),
                std::string::npos);
      const QImage image(QString::fromStdString(Snapshot()));
      EXPECT_FALSE(image.isNull());
    }
  }
}

// A start that fails (no shop named) would leave an editor nobody can see: the program says so
// and ends with the start-failure status.
TEST_F(UnattendedRunTest, FailedStartEndsWithoutAnEditor) {
  ChildProcess child({"/bin/sh", "-c", "exec \"$0\" run.osf 2>&1", kProgram},
                     {"TRANZO_HOME=" + Home(), "QT_QPA_PLATFORM=offscreen"});
  const std::string output = child.ReadRest();
  EXPECT_EQ(child.Wait(), 2) << output;
  EXPECT_NE(output.find("nebyla určena prodejna ani cesta"), std::string::npos) << output;
  EXPECT_NE(output.find("(stav 2)"), std::string::npos) << output;
}

// The same run on a real X server with the xcb platform plugin: a plugin or library missing at
// run time cannot hide behind the offscreen one.
TEST_F(UnattendedRunTest, RunsOnARealXServer) {
  if (!std::filesystem::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  WriteScript(Script("texts/cenik.txt", Workspace()));
  SetEncrypting(false);  // the key pages fail here, and a real message box would wait for a person
  const Outcome out = Run({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24"}, "xcb");
  EXPECT_EQ(out.code, 0) << out.output;
  EXPECT_NE(out.lastLine.find("(stav 0)"), std::string::npos) << out.output;
  const QImage image(QString::fromStdString(Snapshot()));
  ASSERT_FALSE(image.isNull());
  const std::string kept = std::string(TRANZO_BINARY_DIR) + "/screenshots/progress_xcb_run.png";
  std::filesystem::create_directories(std::string(TRANZO_BINARY_DIR) + "/screenshots");
  std::filesystem::copy_file(Snapshot(), kept, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
