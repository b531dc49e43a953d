#include "ui/gui_program.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/program.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormMain.h"
#include "ui/gui_host.h"
#include "ui/gui_start.h"
#include "ui/qt_messages.h"

void WireMainWindow(TFormMain& main, TProgram& program, TRunSession& session) {
  main.AttachProgram(program);
  session.SetVisibleLog(&main.LogLines());
  main.DialUpEntries = [&session](std::vector<std::string>& entries) {
    TDialUp* dialUp = session.Modem().DialUp();
    if (!dialUp) return false;
    dialUp->GetEntries();
    entries = dialUp->Entries();
    return true;
  };
  // Start-up centres the window by these when the settings hold no place for it.
  program.MainWindow.Width = main.width();
  program.MainWindow.Height = main.height();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    program.Screen = {0, 0, screen->availableGeometry().width(),
                      screen->availableGeometry().height()};
}

namespace {

// What start-up attaches to the program: its run, and the main window's hold on its script,
// which ends before the program does.
struct TAttachedParts {
  TAttachedParts(std::shared_ptr<TRunSession> session, TFormMain& main)
      : Session(std::move(session)), Main(main) {}
  std::shared_ptr<TRunSession> Session;
  TFormMain& Main;
  TAttachedParts(const TAttachedParts&) = delete;
  TAttachedParts& operator=(const TAttachedParts&) = delete;
  ~TAttachedParts() { Main.DetachProgram(); }
};

// With TRANZO_PROGRESS_SNAPSHOT naming a PNG file, the progress window as the run left it is
// saved there: the only way to see it when it was drawn offscreen.
void SaveProgressSnapshot(TFormExchangeProgress& progress) {
  const char* file = std::getenv("TRANZO_PROGRESS_SNAPSHOT");
  if (!file || !*file || progress.PanelCount() == 0) return;
  if (!progress.grab().save(QString::fromLocal8Bit(file)))
    std::fprintf(stderr, "Cannot save the progress window to %s\n", file);
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  for (const QString& file : QDir(":/tranzo/icons").entryList({"tranzo-*.png"}))
    icon.addFile(":/tranzo/icons/" + file);
  return icon;
}

int RunGuiProgram(int& argc, char** argv, const std::vector<std::string>& args) {
  QApplication app(argc, argv);
  app.setWindowIcon(ApplicationIcon());
  LoadCzechQtTranslations(app);
  // The windows, in the order the program has always created them.
  TFormMain main;
  TGuiHost host(main);
  TFormExchangeProgress& progress = host.Progress();

  TProgramEntry entry;
  TProgram* running = nullptr;  // set while RunProgramEntry runs
  bool editing = false;
  // A stop signal is the stop button of a run; the editor ends at once, keeping what is not
  // saved in a recovery copy (a desktop logout waits for no question).
  WatchStopSignals(main, [&] {
    if (editing)
      main.EndAtOnce();
    else if (running)
      ForwardStopSignal(*running);
    // A box still open (the start's "no shop named", a question of the run) would keep the stop
    // waiting: it is answered as its Escape key answers it, and the run then stops.
    AnswerModalAsEscape();
  });
  entry.Wire = [&](TProgram& program) -> std::shared_ptr<void> {
    running = &program;
    auto session = std::make_shared<TRunSession>(program);
    WriteQtMessagesToDebugLog();  // the session has started this run's debug log
    WireMainWindow(main, program, *session);
    progress.OnStopRequested = [&program] {
      if (program.Run) program.Run->StopRun();
    };
    main.OnFirstShow = [&program] { MainWindowShown(program); };
    return std::make_shared<TAttachedParts>(session, main);
  };
  // An editor on a display nobody sees (offscreen) would wait for ever: there it is refused as
  // it is without a display.
  if (TGuiHost::CanAsk()) {
    entry.RunEditor = [&](TProgram&) {
      main.ApplyBounds();
      main.ApplyShowCommands();
      main.show();
      editing = true;
      const int code = app.exec();
      editing = false;
      main.StoreBounds();
      return code;
    };
  }
  entry.ReportOutcome = [&running](const std::string& text) {
    // The status line that gave the reason is gone with the window; a scheduler's log keeps it.
    if (running && !running->NotRunReason.empty())
      std::fprintf(
          stderr, "%s\n",
          QString::fromStdString(running->NotRunReason).replace("\r\n", "\n").toUtf8().constData());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  };
  const int code = RunProgramEntry(host, args, entry);
  running = nullptr;
  SaveProgressSnapshot(progress);
  // The program these handlers point at is gone.
  progress.OnStopRequested = nullptr;
  main.OnFirstShow = nullptr;
  main.DialUpEntries = nullptr;
  return code;
}
