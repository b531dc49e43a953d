// The progress window during a real unattended run: what the transfer publishes on the run's
// events is what the current panel shows, report by report.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "qt_app.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/recording_ui.h"
#include "ui/TActionPanel.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormMain.h"
#include "ui/gui_host.h"
#include "util/cp1250.h"

namespace {

// Looks at the current panel right after the window took each download report (the window
// follows the run's events before any subscriber that comes later).
struct PanelWatch : TRunEventSubscriber {
  explicit PanelWatch(TFormExchangeProgress& window) : window(window) {}
  void OnRunEvent(const TRunEvent& event) override {
    const auto* p = std::get_if<TRunProgress>(&event);
    if (!p || p->Kind != TProgressKind::Download) return;
    const TActionPanel* panel = window.Panel(window.CurrentGroup());
    if (!panel) return;
    reports.push_back(*p);
    messages.push_back(panel->ProgressMessage().toStdString());
    bars.push_back(panel->Figures().BarText.toStdString());
    if (!grabbed && p->Done * 2 >= p->Total) {
      grabbed = true;
      SaveScreenshot(window, "progress_of_a_real_download");
    }
  }
  TFormExchangeProgress& window;
  std::vector<TRunProgress> reports;
  std::vector<std::string> messages, bars;
  bool grabbed = false;
};

TEST(ProgressOfARun, PanelShowsEachDownloadReportAsPublished) {
  TestApp();
  testing_support::FtpServer server;
  constexpr long long kSize = 6 << 20;
  testing_support::WriteFileBytes(server.Root() / "cenik.bin",
                                  std::string(static_cast<std::size_t>(kSize), 'c'));
  ProgramHome home;
  home.Write("shop/server.ini", "[Server]\r\n");
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
  const std::string url =
      "ftp://" + server.User() + ":" + server.Password() + "@" + server.Address() + "/cenik.bin";
  home.Write("run.osf", Utf8ToCp1250("ACTION_1=Stažení ceníku;Stahni\r\n"
                                     "Prikaz_Stahni=1;Stáhnout ceník;1;" +
                                     url + ";" + home / "cenik.bin" +
                                     ";;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0\r\n"));
  TFormMain main;
  TGuiHost host(main);
  TProgram program(host);
  TRunSession session(program);
  PanelWatch watch(host.Progress());
  session.Events().Subscribe(watch);
  program.WorkspacePath = home / "shop";
  program.ScriptFileName = home / "run.osf";
  EXPECT_EQ(UnattendedOutcome(program), TRunOutcome::Success);
  session.Events().Unsubscribe(watch);

  ASSERT_GT(watch.reports.size(), 2u);
  EXPECT_TRUE(watch.grabbed);
  for (std::size_t i = 0; i < watch.reports.size(); ++i) {
    const TRunProgress& p = watch.reports[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.Total, kSize);
    EXPECT_EQ(watch.messages[i], "Soubor \"cenik.bin\", přijato " + std::to_string(p.Done) +
                                     " bytů z " + std::to_string(kSize) + ".");
    const long long percent = p.Done >= kSize ? 100 : p.Done * 100 / kSize;
    EXPECT_EQ(watch.bars[i], std::to_string(percent) + " %");
  }
  EXPECT_EQ(watch.reports.back().Done, kSize);
}

}  // namespace
