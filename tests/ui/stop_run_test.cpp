#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include "app/program.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "qt_app.h"
#include "support/recording_ui.h"
#include "ui/TDialWnd.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormMain.h"
#include "ui/TFormPrihlaseni.h"
#include "ui/gui_host.h"

namespace {

// A real run of a script whose one group waits half a minute, stopped from the progress
// window: No lets it go on, Yes stops it at its next check and the run ends as stopped.
TEST(StopRun, StopButtonStopsTheRunningScript) {
  TestApp();
  ProgramHome home;
  home.Write("shop/server.ini", "[Server]\r\n");
  home.Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n");
  home.Write("run.osf",
             Utf8ToCp1250("ACTION_1=Čekání na server;Cekej\r\n"
                          "Prikaz_Cekej=4;Čekání;1;;;;;;30;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n"));
  TFormMain main;
  TGuiHost host(main);
  TFormExchangeProgress& progress = host.Progress();
  TProgram program(host);
  TRunSession session(program);
  progress.OnStopRequested = [&program] { program.Run->StopRun(); };
  program.WorkspacePath = home / "shop";
  program.ScriptFileName = home / "run.osf";

  auto* button = progress.findChild<QPushButton*>("BtnStop");
  bool continuedAfterNo = false;
  QTimer::singleShot(300, [&] {
    progress.ConfirmStop = [] { return false; };
    button->click();
    continuedAfterNo = button->isEnabled() && !program.Run->LastRunEnd().AbortRequested;
  });
  QTimer::singleShot(700, [&] {
    progress.ConfirmStop = [] { return true; };
    button->click();
  });
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(UnattendedOutcome(program), TRunOutcome::Stopped);
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_TRUE(continuedAfterNo);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(progress.Panel(0)->State(), UiHost::PanelState::Fail);
  EXPECT_EQ(main.StatusText().toStdString(), "Přerušeno");
}

}  // namespace
