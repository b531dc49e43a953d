#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "log/directive_file.h"
#include "log/my_log.h"
#include "platform/workspace_path.h"
#include "support/process.h"
#include "transfer/answer_directives.h"
#include "util/cp1250.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

TEST(Directives, LineForms) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"<** Import hotov **>", true, "Import hotov"},
      {"<**hotovo**>", true, "hotovo"},
      {"<!--** SET OUTPUTFILE=x.txt **-->", true, "SET OUTPUTFILE=x.txt"},
      {"<!--**a**-->", true, "a"},
      {"<** **>", true, ""},
      {"  <** odsazeno **>", false, ""},
      {"<** neukonceno", false, ""},
      {"<** text **> za", false, ""},
      {"<!--** text **>", false, ""},  // openings and closings of the two forms do not mix
      {"<!-- text **-->", false, ""},
      {"<** text **-->", false, ""},
      {"<**>", true, ""},  // the markers may overlap
      {"<***>", true, ""},
      {"<!--**-->", true, ""},
      {"<!--****-->", true, ""},
      {"<** x **> ", false, ""},
      {"", false, ""},
  };
  for (const auto& [line, is, body] : cases) {
    EXPECT_EQ(IsDirectiveLine(line), is) << line;
    if (is) {
      EXPECT_EQ(DirectiveBody(line), body) << line;
    }
  }
}

// A program folder and a workspace in a temporary folder, the output file and the log.
class DirectivesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.Path() / "home";
    workspace_ = dir_.Path() / "ws";
    outside_ = dir_.Path() / "outside";
    for (auto& p : {home_, workspace_, outside_}) std::filesystem::create_directories(p);
    setenv("TRANZO_HOME", home_.c_str(), 1);
    output_ = std::make_unique<TDirectives>();
    runner_ = std::make_unique<TAnswerDirectives>(*output_, log_, [this](const std::string& p) {
      return ResolvePath(workspace_.string(), p);
    });
  }
  void TearDown() override { unsetenv("TRANZO_HOME"); }

  std::string Read(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? Cp1250ToUtf8(ReadFileBytes(p)) : std::string("<none>");
  }

  TempDir dir_;
  std::filesystem::path home_, workspace_, outside_;
  TMyLog log_;
  std::unique_ptr<TDirectives> output_;
  std::unique_ptr<TAnswerDirectives> runner_;
};

TEST_F(DirectivesRun, BodiesWriteLinesAndSetChoosesTheFile) {
  runner_->ProcessDirectives({
      "<html>",
      "<** Import hotov **>",      // first word dropped
      "<!--**hotovo**-->",         // no space: the whole body
      "  <** odsazeno **>",        // not a directive
      "<** neukonceno",            // not a directive
      "<!--** SET OTHER=x **-->",  // another name: nothing
      "<** Zpráva  Žluťoučký kůň **>",
      "<!--** SET OUTPUTFILE=<workspace>\\out.txt **-->",
      "<** x druhý soubor **>",
      "<** set OutputFile=\"<WORKSPACE>\"\\sub.txt **>",
      "<** x třetí **>",
  });
  EXPECT_EQ(Read(home_ / "Tranzo.log"), "hotov\r\nhotovo\r\nŽluťoučký kůň\r\n");
  EXPECT_EQ(Read(workspace_ / "out.txt"), "druhý soubor\r\n");
  EXPECT_EQ(Read(workspace_ / "sub.txt"), "třetí\r\n");
  EXPECT_EQ(log_.Count(), 0);
}

TEST_F(DirectivesRun, OutputFileOutsideTheAllowedFoldersIsRefused) {
  std::filesystem::create_directory_symlink(outside_, workspace_ / "link");
  std::filesystem::create_symlink(outside_ / "target.txt", workspace_ / "file_link.txt");
  const std::string refused[] = {
      outside_.string() + "/x.txt",     // another absolute folder
      "<workspace>..\\outside\\x.txt",  // climbing out
      "<workspace>sub\\..\\x.txt",      // any ".." at all
      "<workspace>link\\x.txt",         // a folder link pointing out
      "<workspace>file_link.txt",       // a link as the file itself
      "..\\outside\\x.txt",             // relative: under the program folder, then out
      "/etc/passwd",
      "<workspace>",  // the folder itself is no file
  };
  const std::string original = output_->OutputFile;
  for (const std::string& name : refused) {
    int before = log_.Count();
    runner_->ExecuteDirective("SET OUTPUTFILE=" + name);
    EXPECT_EQ(output_->OutputFile, original) << name;
    ASSERT_EQ(log_.Count(), before + 1) << name;
    EXPECT_NE(log_[before].find("SET OUTPUTFILE odmítnuta"), std::string::npos) << name;
    runner_->ExecuteDirective("zapsano");
  }
  // Every line still went to the default file; nothing reached the other folder.
  EXPECT_TRUE(std::filesystem::is_empty(outside_));
  EXPECT_EQ(Read(home_ / "Tranzo.log").size(),
            std::size(refused) * std::string("zapsano\r\n").size());

  // Inside the program folder is allowed, a subfolder too.
  std::filesystem::create_directory(home_ / "data");
  runner_->ExecuteDirective("SET OUTPUTFILE=data\\vysledek.txt");
  runner_->ExecuteDirective("ok");
  EXPECT_EQ(Read(home_ / "data" / "vysledek.txt"), "ok\r\n");
}

TEST_F(DirectivesRun, AnUnwritableOutputFileEndsTheProcessing) {
  runner_->ExecuteDirective("SET OUTPUTFILE=<workspace>missing\\x.txt");
  EXPECT_THROW(runner_->ProcessDirectives({"<** a **>", "<**SET OUTPUTFILE=<workspace>y.txt**>"}),
               std::exception);
  // The second directive never ran.
  EXPECT_NE(output_->OutputFile.find("missing"), std::string::npos);
}

}  // namespace
