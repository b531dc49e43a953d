#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <string>

#include "app/program.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "qt_app.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/recording_ui.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormMain.h"
#include "ui/gui_host.h"
#include "util/cp1250.h"

namespace {

using testing_support::FtpServer;
using testing_support::ReadFileOr;

bool Shows(const QString& text, const std::string& secret) {
  return text.contains(QString::fromStdString(secret));
}

// A real run of a download whose address carries its login: the status line names the address
// while it runs, with the password left out; the file still arrives.
TEST(MaskedAddresses, StatusLineOfARunNeverShowsTheAddressPassword) {
  TestApp();
  const std::string password = "heslo-v-adrese";
  FtpServer server("jan", password);
  testing_support::WriteFileBytes(server.Root() / "cenik.txt", "ceník");
  ProgramHome home;
  home.Write("shop/server.ini", "[Server]\r\n");
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
  const std::string url = "ftp://jan:" + password + "@" + server.Address() + "/cenik.txt";
  home.Write("run.osf", Utf8ToCp1250("ACTION_1=Stažení ceníku;Stahni\r\n"
                                     "Prikaz_Stahni=1;Stáhnout ceník;1;" +
                                     url + ";" + home / "cenik.txt" +
                                     ";;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n"));
  TFormMain main;
  TGuiHost host(main);
  TProgram program(host);
  TRunSession session(program);
  program.WorkspacePath = home / "shop";
  program.ScriptFileName = home / "run.osf";

  QStringList shown;
  auto* status = main.findChild<QStatusBar*>();
  ASSERT_NE(status, nullptr);
  QObject::connect(status, &QStatusBar::messageChanged,
                   [&shown](const QString& text) { shown << text; });
  EXPECT_EQ(UnattendedOutcome(program), TRunOutcome::Success);
  EXPECT_EQ(ReadFileOr(home / "cenik.txt"), "ceník");

  bool addressShown = false;
  for (const QString& text : shown) {
    EXPECT_FALSE(Shows(text, password)) << text.toStdString();
    addressShown = addressShown || Shows(text, "ftp://jan:***@" + server.Address());
  }
  EXPECT_TRUE(addressShown) << shown.join(" | ").toStdString();
  for (QLabel* label : host.Progress().findChildren<QLabel*>())
    EXPECT_FALSE(Shows(label->text(), password)) << label->text().toStdString();
}

// Every other window text a run sets: the "Server:" label, the progress window's texts and a
// message box's text (also written to standard error).
TEST(MaskedAddresses, WindowTextsOfARunLeaveOutPasswords) {
  TestApp();
  TFormMain main;
  TGuiHost host(main);
  host.BuildPanels({"Odeslání"});
  host.SetCurrentGroup(0);
  const std::string address = "sftp://eva:tajne@127.0.0.1:2200/in/";
  host.SetServerLabel(address);
  EXPECT_EQ(main.ServerLabel().text().toStdString(), "sftp://eva:***@127.0.0.1:2200/in/");

  host.ShowProgressText("Odesílá se na " + address);
  const auto progressTexts = [&host] {
    QString all;
    for (QLabel* label : host.Progress().findChildren<QLabel*>()) all += label->text() + "\n";
    return all;
  };
  EXPECT_FALSE(Shows(progressTexts(), "tajne"));
  EXPECT_TRUE(Shows(progressTexts(), "sftp://eva:***@127.0.0.1")) << progressTexts().toStdString();

  // A batch line names its file as the list wrote it: an address without a path is all name.
  host.Progress().ShowTransferProgress(
      {TProgressKind::BatchLine, "ftp://eva:tajne2@127.0.0.1", 1, 2});
  EXPECT_FALSE(Shows(progressTexts(), "tajne2"));

  // offscreen: nobody answers, the text goes to standard error only
  testing::internal::CaptureStderr();
  host.MessageBox("Nelze se připojit k ftp://eva:tajne3@127.0.0.1/", "Chyba", UiHost::Buttons::Ok,
                  UiHost::Icon::Error);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("tajne3"), std::string::npos) << err;
  EXPECT_NE(err.find("ftp://eva:***@127.0.0.1/"), std::string::npos) << err;
  main.resize(460, 300);
  main.show();
  QCoreApplication::processEvents();
  host.SetStatusText("Download souboru ftp://eva:tajne4@127.0.0.1/a.txt");
  EXPECT_EQ(main.StatusText().toStdString(), "Download souboru ftp://eva:***@127.0.0.1/a.txt");
  SaveScreenshot(main, "masked_status_and_server");
  host.Progress().show();
  SaveScreenshot(host.Progress(), "masked_progress_text");
}

}  // namespace
