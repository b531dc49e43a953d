// Passwords a script or the shop's settings hold never reach what a run leaves behind: the
// exchange log, the debug log with its network trace, the run summary, the batch's files, what
// the program prints, nor a core dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/program_folder.h"
#include "platform/core_dumps.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "util/cp1250.h"

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildProcess;
using testing_support::TempDir;

namespace {

constexpr const char* kFtpPassword = "Heslo7ftp";
constexpr const char* kShopPassword = "ObchodTajne5";

class SecretsProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!program_folder::ProgramBuilt()) GTEST_SKIP() << "the program is not built";
    folder.WriteQuietSetup();
  }
  void Write(const std::string& name, const std::string& bytes) const { folder.Write(name, bytes); }
  std::vector<std::string> Command(const std::vector<std::string>& extra = {}) const {
    program_folder::Launch launch;
    launch.env = extra;
    launch.args.push_back("--summary");
    launch.args.push_back(home / "summary.json");
    return folder.Command(launch);
  }
  std::vector<std::string> Env() const { return folder.Env(); }
  // Every file the run left in the program folder that holds text, by name. The script, the
  // shop's settings and the list hold the passwords because the test wrote them there; the done
  // file and the list's backup are the list's own lines, as readable as the list.
  std::vector<std::string> FilesHolding(const std::string& text) const {
    static const std::set<std::string> kInputs = {"vymena.osf", "server.ini", "stahni.lst",
                                                  "stahni.LS~", "stazeno.lst"};
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.Path())) {
      if (!e.is_regular_file() || kInputs.count(e.path().filename().string())) continue;
      const std::string bytes = testing_support::ReadFileBytes(e.path());
      if (bytes.find(text) != std::string::npos ||
          Cp1250ToUtf8(bytes).find(text) != std::string::npos)
        found.push_back(e.path().filename().string());
    }
    return found;
  }

  TempDir home;
  program_folder::ProgramFolder folder{home.Path()};
};

// A page that sends its caller on with the query it was called with, as a shop's login page
// does: the Location header carries the shop password back.
std::unique_ptr<ChildProcess> RedirectingPage() {
  return std::make_unique<ChildProcess>(std::vector<std::string>{
      testing_support::kPython, "-c",
      "import socket\n"
      "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)\n"
      "print('PORT %d' % s.getsockname()[1], flush=True)\n"
      "while True:\n"
      "    c, _ = s.accept(); request = b''\n"
      "    while b'\\r\\n\\r\\n' not in request:\n"
      "        block = c.recv(65536)\n"
      "        if not block: break\n"
      "        request += block\n"
      "    target = request.split(b' ')[1]\n"
      "    query = target[target.find(b'?'):]\n"
      "    c.sendall(b'HTTP/1.0 302 Found\\r\\nLocation: http://127.0.0.1/prihlasen.php' + query "
      "+\n"
      "              b'\\r\\nContent-Type: text/plain\\r\\n\\r\\nOK\\r\\n')\n"
      "    c.close()\n"});
}

TEST_F(SecretsProcess, PasswordsReachNoFileTheRunLeavesNorItsOutput) {
  testing_support::FtpServer ftp("barsftp", kFtpPassword);
  testing_support::WriteFileBytes(ftp.Root() / "cenik.txt", "ceník");
  testing_support::WriteFileBytes(ftp.Root() / "sklad.txt", "sklad");
  auto page = RedirectingPage();
  const int pagePort = page->WaitForPort();
  const std::string remote = "ftp://barsftp:" + std::string(kFtpPassword) +
                             "@127.0.0.1:" + std::to_string(ftp.Port()) + "/";
  Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1:" + std::to_string(pagePort) +
                               "\r\nKveltoPassword=" + kShopPassword + "\r\n");
  Write("shop/stahni.lst", remote + "sklad.txt;<workspace>sklad.txt\r\n" + remote +
                               "chybi.txt;<workspace>chybi.txt\r\n");
  Write("vymena.osf",
        Utf8ToCp1250("Prikaz_S=1;Stáhnout ceník;1;" + remote +
                     "cenik.txt;<workspace>cenik.txt\r\n"
                     "Prikaz_B=15;Stáhnout sklad;1;<workspace>stahni.lst;<workspace>stazeno.lst\r\n"
                     "Prikaz_L=3;Přihlásit;1;login.php?a=1&pass=***\r\n"
                     "Prikaz_F=3;Odeslat;1;import.php;a=2&pass=***\r\n"));
  ChildProcess run(Command(), Env());
  const std::string output = run.ReadRest(std::chrono::seconds(60));
  EXPECT_NE(run.Wait(std::chrono::seconds(10)), -1) << output;

  // The run did what the passwords are for.
  EXPECT_EQ(testing_support::ReadFileOr(home.Path() / "shop" / "cenik.txt"), "ceník") << output;
  EXPECT_EQ(testing_support::ReadFileOr(home.Path() / "shop" / "sklad.txt"), "sklad") << output;
  const std::string trace = testing_support::ReadFileOr(home.Path() / "debug_Vymena.log");
  EXPECT_THAT(trace, HasSubstr("Location: http://127.0.0.1/prihlasen.php?a=1&"));
  EXPECT_THAT(trace, HasSubstr("pass=***"));
  EXPECT_THAT(Cp1250ToUtf8(testing_support::ReadFileOr(home.Path() / "Tranzo.log.htm")),
              HasSubstr("ftp://barsftp:***@127.0.0.1"));
  ASSERT_TRUE(std::filesystem::exists(home.Path() / "summary.json"));

  for (const char* password : {kFtpPassword, kShopPassword}) {
    SCOPED_TRACE(password);
    EXPECT_THAT(FilesHolding(password), testing::IsEmpty());
    EXPECT_THAT(output, Not(HasSubstr(password)));
  }
}

// Where the kernel writes a core: a relative file pattern puts it in the process's folder; a
// pipe to a crash handler or an absolute folder is out of this test's sight.
std::string CorePattern() {
  std::ifstream in("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(in, pattern);
  return pattern;
}

std::vector<std::filesystem::path> CoresIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> cores;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("core", 0) == 0) cores.push_back(e.path());
  return cores;
}

// A crash while the passwords are in memory leaves no core for anyone to read them from; the
// debug setting that asks for cores gets one (which shows that the test sees a core at all).
TEST_F(SecretsProcess, ACrashLeavesNoCoreUnlessDumpsAreAskedFor) {
  const std::string pattern = CorePattern();
  if (pattern.empty() || pattern[0] == '|' || pattern[0] == '/')
    GTEST_SKIP() << "cores go where this test cannot look: " << pattern;
  rlimit core{};
  if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_max != RLIM_INFINITY)
    GTEST_SKIP() << "this machine does not let a process ask for whole cores";
  Write("shop/server.ini",
        "[Server]\r\nWWW_Server=127.0.0.1\r\nFTP_Server=127.0.0.1\r\n"
        "FTP_UserName=shop\r\nFTP_Password=" +
            std::string(kFtpPassword) + "\r\nKveltoPassword=" + kShopPassword + "\r\n");
  Write("vymena.osf", Utf8ToCp1250("Prikaz_P=4;Dlouhá pauza;1;;;;;;300\r\n"));
  const struct {
    int signal;
    bool dumpsWanted;
  } cases[] = {{SIGSEGV, false}, {SIGABRT, false}, {SIGSEGV, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.dumpsWanted ? ", dumps wanted" : ""));
    TempDir cwd;
    std::filesystem::remove(home.Path() / "Tranzo.log.htm");
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "cd \"$0\" && ulimit -c unlimited && exec \"$@\"", cwd.Path().string()};
    std::vector<std::string> extra;
    if (c.dumpsWanted) extra.push_back(std::string(kCoreDumpsVariable) + "=1");
    for (const std::string& word : Command(extra)) argv.push_back(word);
    ChildProcess run(argv, Env());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Cp1250ToUtf8(testing_support::ReadFileOr(home.Path() / "Tranzo.log.htm"))
               .find("Dlouhá pauza") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << run.ReadRest(std::chrono::seconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.Signal(c.signal);
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), -1);  // ended by the signal
    const auto cores = CoresIn(cwd.Path());
    if (!c.dumpsWanted) {
      EXPECT_TRUE(cores.empty()) << cores.front();
      continue;
    }
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_NE(testing_support::ReadFileBytes(cores.front()).find(kShopPassword), std::string::npos);
  }
}

}  // namespace
