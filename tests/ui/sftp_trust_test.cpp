// The editor's question whether to trust an SFTP server's key met for the first time: the real
// main window's message box, answered by the operator, against OpenSSH's sshd started here.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <string>

#include "app/program.h"
#include "app/run_session.h"
#include "modal.h"
#include "qt_app.h"
#include "support/process.h"
#include "support/recording_ui.h"
#include "support/sshd_server.h"
#include "ui/TFormMain.h"
#include "ui/gui_host.h"

namespace {

using testing_support::ReadFileOr;
using testing_support::TempDir;

// The private base WithTestApp is built before the members, so the QApplication exists before
// main_, a real window, is constructed. The members below depend on their order as well: each is
// built from those above it and destroyed before them.
class SftpTrustTest : public testing::Test, private WithTestApp {
 protected:
  void SetUp() override {
    std::string why;
    server_ = testing_support::StartSshd(why);
    if (!server_) GTEST_SKIP() << "sshd cannot run here: " << why;
    server_->Put("cenik.txt", "ceník");
    host_.AskOffscreen = true;
    program_.Soubor.FTPServer = "sftp://" + server_->Address();
    program_.Soubor.UserName = server_->User();
    program_.Soubor.Password = server_->Password();
  }

  // The operator's answer to the question; its text lands in question_.
  void Answer(QMessageBox::StandardButton button, const std::string& screenshot) {
    // Set up before the download starts, since the box opens inside that call and has to be
    // answered there. The button and the screenshot name are captured by value because the handler
    // runs after Answer has returned.
    WhenModalOpens<QMessageBox>([this, button, screenshot](QMessageBox& box) {
      question_ = box.text().toStdString();
      SaveScreenshot(box, screenshot);
      box.button(button)->click();
    });
  }

  TempDir dir_;
  // Points the program's home at the temporary folder, where the tests then look for known_hosts.
  // It stands before main_ and program_ so that they are built with the variable already set.
  ScopedEnv home_{"TRANZO_HOME", dir_.Path().string()};
  std::unique_ptr<testing_support::SshdServer> server_;
  TFormMain main_;
  TGuiHost host_{main_};
  TProgram program_{host_};
  TRunSession session_{program_};
  std::string question_;
};

TEST_F(SftpTrustTest, TrustedKeyIsStoredAndTheFileFetched) {
  Answer(QMessageBox::Yes, "sftp_trust_host_key");
  EXPECT_TRUE(session_.Transfers().DownloadFile("cenik.txt", "cenik.txt", true, false).Done());
  EXPECT_NE(question_.find(server_->HostKeyFingerprint()), std::string::npos) << question_;
  EXPECT_EQ(ReadFileOr(dir_.Path() / "cenik.txt"), "ceník");
  EXPECT_NE(ReadFileOr(dir_.Path() / "known_hosts").find(server_->HostKey().substr(0, 40)),
            std::string::npos);
}

TEST_F(SftpTrustTest, WhereNobodyCanAnswerTheKeyIsRefused) {
  // Undoes the setting made in SetUp. No Answer is prepared, so the refusal has to come without a
  // box being clicked.
  host_.AskOffscreen = false;
  EXPECT_FALSE(session_.Transfers().DownloadFile("cenik.txt", "cenik.txt", true, false).Done());
  EXPECT_EQ(ReadFileOr(dir_.Path() / "known_hosts"), "");
}

TEST_F(SftpTrustTest, RefusedKeyIsNotStoredAndAnUnattendedRunNeverAsks) {
  Answer(QMessageBox::No, "sftp_refuse_host_key");
  EXPECT_FALSE(session_.Transfers().DownloadFile("cenik.txt", "cenik.txt", true, false).Done());
  EXPECT_FALSE(question_.empty());
  EXPECT_EQ(ReadFileOr(dir_.Path() / "known_hosts"), "");
  // Emptied so that text found here after the second download could only come from a new question.
  question_.clear();
  // AskOffscreen is still true, so it is the unattended run, not the offscreen platform, that
  // keeps the question away.
  program_.AutoRunActive = true;
  EXPECT_FALSE(session_.Transfers().DownloadFile("cenik.txt", "cenik.txt", true, false).Done());
  EXPECT_TRUE(question_.empty());
  EXPECT_EQ(ReadFileOr(dir_.Path() / "cenik.txt"), "");
}

}  // namespace
