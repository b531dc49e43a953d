#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/transfer_figures.h"
#include "qt_app.h"
#include "script/groups.h"
#include "support/process.h"
#include "ui/TDialWnd.h"
#include "ui/TFormExchangeProgress.h"
#include "ui/TFormMain.h"
#include "ui/TFormPrihlaseni.h"
#include "ui/gui_host.h"

namespace {

using State = UiHost::PanelState;

struct GroupSpec {
  const char* description;
  int firstCommand;
  std::vector<std::string> names;
};

struct CommandSpec {
  const char* name;
  bool success;
  bool skipped;
};

// The core's group bookkeeping driving the real windows, as a run does: the main window is
// the core's window interface and forwards to the progress window.
class ProgressWindowTest : public testing::Test, private WithTestApp {
 protected:
  ProgressWindowTest() {
    TestApp();
    soubor.HasGroups = true;
  }

  void Build(const std::vector<GroupSpec>& specs) {
    std::vector<std::string> captions;
    for (const GroupSpec& g : specs) {
      TActionGroup group;
      group.Description = g.description;
      group.FirstCommand = g.firstCommand;
      group.Names = g.names;
      groups.push_back(group);
      captions.push_back(g.description);
    }
    host.BuildPanels(captions);
    host.ShowProgressWindow(true);
  }

  // One run over the commands, in order; returns when the run has ended.
  void Run(const std::vector<CommandSpec>& commands) {
    host.RunStarted();
    book.ResetResults();
    book.ActivateGroup(-1);
    for (int i = 0; i < static_cast<int>(commands.size()); ++i) {
      TPrikaz c;
      c.Name = commands[i].name;
      if (!commands[i].skipped) book.ActivateGroupOfCommand(i);
      book.ReportCommandDone(commands[i].success, commands[i].skipped, c, i);
      QCoreApplication::processEvents();
    }
    book.ActivateGroup(-1);
    host.RunEnded();
  }

  std::vector<State> States() const {
    std::vector<State> states;
    for (int i = 0; i < progress.PanelCount(); ++i) states.push_back(progress.Panel(i)->State());
    return states;
  }

  TFormMain main;
  TGuiHost host{main};
  TFormExchangeProgress& progress = host.Progress();
  TSoubor soubor;
  TActionGroupList groups;
  int currentGroup = -1;
  TGroupBook book{groups, currentGroup, soubor, host};
};

// Runs of one script with two groups: G0 tracks a and b, G1 (from command 2) tracks c.
TEST_F(ProgressWindowTest, PanelsShowHowEachGroupEnded) {
  const struct {
    const char* name;
    std::vector<CommandSpec> commands;
    std::vector<State> states;
    bool overall;
  } cases[] = {
      {"two_groups_succeed",
       {{"a", true, false}, {"b", true, false}, {"c", true, false}},
       {State::Success, State::Success},
       true},
      {"tracked_command_fails",
       {{"a", false, false}, {"b", true, false}, {"c", true, false}},
       {State::Fail, State::Success},
       false},
      {"all_skipped",
       {{"a", false, true}, {"b", false, true}, {"c", true, false}},
       {State::Skipped, State::Success},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    groups.clear();
    Build({{"Stažení ceníku", 0, {"a", "b"}}, {"Odeslání objednávky", 2, {"c"}}});
    const int emptyHeight = progress.height();
    Run(c.commands);
    EXPECT_EQ(States(), c.states);
    EXPECT_EQ(book.OverallResult, c.overall);
    for (int i = 0; i < 2; ++i) {
      const TActionPanel* panel = progress.Panel(i);
      const bool skipped = c.states[i] == State::Skipped;
      EXPECT_EQ(panel->DescriptionBold(), !skipped) << i;
      EXPECT_EQ(panel->DescriptionGreyed(), skipped) << i;
      EXPECT_EQ(panel->Picture().isNull(), skipped) << i;
    }
    EXPECT_GE(progress.height(), emptyHeight);
    EXPECT_FALSE(progress.Animating());
    EXPECT_TRUE(progress.findChild<QPushButton*>("btnClose")->isVisible());
    EXPECT_FALSE(progress.findChild<QPushButton*>("BtnStop")->isVisible());
    SaveScreenshot(progress, std::string("progress_") + c.name);
  }
}

// A failing command shows the warning triangle at once, while the group is still current.
TEST_F(ProgressWindowTest, FailureShowsWhileTheGroupRuns) {
  Build({{"Stažení ceníku", 0, {"a", "b"}}, {"Odeslání objednávky", 2, {"c"}}});
  host.RunStarted();
  EXPECT_TRUE(progress.Animating());
  book.ResetResults();
  book.ActivateGroupOfCommand(0);
  EXPECT_EQ(States(), (std::vector<State>{State::Executing, State::None}));
  TPrikaz a;
  a.Name = "A";  // names match without regard to case
  book.ReportCommandDone(false, false, a, 0);
  EXPECT_EQ(States(), (std::vector<State>{State::Fail, State::None}));
  SaveScreenshot(progress, "progress_running");
  book.ActivateGroup(-1);
  host.RunEnded();
}

// More panels than fit: the window stops at its size limit, the list scrolls, and the current
// panel is always in view.
TEST_F(ProgressWindowTest, LongListScrollsToTheCurrentPanel) {
  std::vector<GroupSpec> specs;
  std::vector<CommandSpec> commands;
  static std::vector<std::string> labels;
  for (int i = 0; i < 20; ++i) labels.push_back("Skupina akcí č. " + std::to_string(i + 1));
  for (int i = 0; i < 20; ++i) {
    specs.push_back({labels[i].c_str(), i, {"p" + std::to_string(i)}});
  }
  Build(specs);
  QCoreApplication::processEvents();
  EXPECT_EQ(progress.height(), TFormExchangeProgress::kMaxHeight);
  host.RunStarted();
  book.ResetResults();
  for (int i = 0; i < 20; ++i) {
    book.ActivateGroupOfCommand(i);
    QCoreApplication::processEvents();
    EXPECT_TRUE(progress.PanelInView(i)) << i;
    if (i == 19) {
      // The last panel grows by its progress at the bottom of the list: still in view.
      TRunProgress r;
      r.Kind = TProgressKind::Download;
      r.Done = 1500000000;
      r.File = "cenik.xml";
      r.Total = 2000000000;
      progress.ShowTransferProgress(r);
      QCoreApplication::processEvents();
      EXPECT_TRUE(progress.PanelInView(i));
      EXPECT_EQ(progress.height(), TFormExchangeProgress::kMaxHeight);
      SaveScreenshot(progress, "progress_long_list_figures");
      // Narrowed with no report after it (the user dragging its border, or the window system
      // answering a resize late): the panel wraps onto more lines and still stays in view.
      const int wide = progress.width();
      progress.resize(TFormExchangeProgress::kMinWidth, progress.height());
      QCoreApplication::processEvents();
      EXPECT_TRUE(progress.PanelInView(i));
      progress.resize(wide, progress.height());
      QCoreApplication::processEvents();
    }
    TPrikaz c;
    c.Name = "p" + std::to_string(i);
    book.ReportCommandDone(true, false, c, i);
  }
  EXPECT_FALSE(progress.PanelInView(0));
  SaveScreenshot(progress, "progress_long_list");
  book.ActivateGroup(-1);
  host.RunEnded();
}

// The current panel shows the progress of an upload from its 1025th byte on, with the file's
// name only; a long description makes its panel taller.
TEST_F(ProgressWindowTest, UploadProgressOnTheCurrentPanel) {
  Build(
      {{"Odeslání objednávky a všech dalších souborů, které obchod potřebuje pro dnešní "
        "zpracování zakázek a skladu",
        0,
        {"c"}}});
  book.ActivateGroupOfCommand(0);
  TActionPanel* panel = progress.Panel(0);
  EXPECT_GT(panel->height(), 24);
  const int withoutProgress = panel->height();
  for (long long bytes : {1024LL, 1025LL}) {
    TRunProgress r;
    r.Kind = TProgressKind::Upload;
    r.Done = bytes;
    r.File = "/obchod/orders/objednavka.txt";
    r.Total = 4096;
    progress.ShowTransferProgress(r);
    if (bytes == 1024) {
      EXPECT_EQ(panel->ProgressMessage(), "");
    }
  }
  EXPECT_EQ(panel->ProgressMessage().toStdString(),
            "Soubor \"objednavka.txt\", odesláno 1025 bytů z 4096.");
  EXPECT_GT(panel->height(), withoutProgress);
  SaveScreenshot(progress, "progress_upload");
  book.ActivateGroup(-1);
  EXPECT_EQ(panel->ProgressMessage(), "");  // the message goes with the group
}

// "_xcb" on a real X server, so that its grabs sit beside the offscreen ones.
std::string PlatformSuffix() {
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" ? "" : "_" + platform.toStdString();
}

// Whether the label shows all of its text: every line of it fits the label's height, no
// unbroken piece is wider than the label, and the label lies inside its panel.
void ExpectShownWhole(const TActionPanel& panel, const char* name) {
  SCOPED_TRACE(name);
  const auto* label = panel.findChild<QLabel*>(name);
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->isVisibleTo(&panel));
  EXPECT_TRUE(panel.rect().contains(label->geometry())) << label->geometry().bottom();
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
  const QFontMetrics metrics(label->font());
  if (!label->wordWrap()) {
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << "one line, cut";
  }
  for (const QString& word : label->text().split(' ', Qt::SkipEmptyParts))
    EXPECT_LE(metrics.horizontalAdvance(word), label->width()) << word.toStdString();
}

// A transfer's figures under the panel's own text: bytes of the size, percent, rate and time
// left for 20 MB, 2 GB and past 4 GiB (beyond any 32-bit count), a download of unknown size,
// and the batch's line of all, beside the bytes of that line's file. Nothing is cut, and the
// other panels stay in view.
TEST_F(ProgressWindowTest, TransferFiguresBesideTheProgressText) {
  using Kind = TProgressKind;
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    Kind kind;
    long long value, size;
    int batchCount;
    std::chrono::seconds after;  // since the file's first report
    const char* text;
    TPanelFigures figures;
  } cases[] = {
      {"20mb",
       Kind::Upload,
       11141120,
       20000000,
       0,
       5s,
       "Soubor \"objednavka.txt\", odesláno 11141120 bytů z 20000000.",
       {"55 %", 557, "10.6 MiB z 19.1 MiB  2.1 MiB/s  zbývá 0:04"}},
      {"2gb",
       Kind::Download,
       1500000000,
       2000000000,
       0,
       15s,
       "Soubor \"objednavka.txt\", přijato 1500000000 bytů z 2000000000.",
       {"75 %", 750, "1.40 GiB z 1.86 GiB  95.4 MiB/s  zbývá 0:05"}},
      {"past_4gib",
       Kind::Upload,
       4294967296LL + 1000,
       4294967296LL * 2,
       0,
       50s,
       "Soubor \"objednavka.txt\", odesláno 4294968296 bytů z 8589934592.",
       {"50 %", 500, "4.00 GiB z 8.00 GiB  81.9 MiB/s  zbývá 0:50"}},
      {"size_unknown",
       Kind::Download,
       5000,
       0,
       0,
       1s,
       "Soubor \"objednavka.txt\", přijato 5000 bytů z 0.",
       {"", 0, "4.9 KiB  4.9 KiB/s"}},
      {"batch_line",
       Kind::BatchLine,
       3,
       0,
       40,
       0s,
       "Odesílá se 3. soubor z 40 - 'objednavka.txt'",
       {"3/40", 75, ""}},
      {"batch_bytes",
       Kind::Upload,
       11141120,
       20000000,
       40,
       5s,
       "Soubor \"objednavka.txt\", odesláno 11141120 bytů z 20000000.",
       {"55 %", 557, "3/40  10.6 MiB z 19.1 MiB  2.1 MiB/s  zbývá 0:04"}},
  };
  Build({{"Stažení ceníku", 0, {"a"}},
         {"Odeslání objednávky a všech dalších souborů, které obchod potřebuje", 1, {"b"}},
         {"Odeslání skladu", 2, {"c"}}});
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  progress.Clock = [&now] { return now; };
  host.RunStarted();
  book.ResetResults();
  book.ActivateGroupOfCommand(1);
  TActionPanel* panel = progress.Panel(1);
  const int windowHeight = progress.height();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRunProgress r;
    r.Kind = c.kind;
    r.File = "C:/obchod/orders/objednavka.txt";
    r.Total = c.kind == Kind::BatchLine ? c.batchCount : c.size;
    if (c.kind != Kind::BatchLine) {
      r.Done = 0;  // the file's first report, where the rate is measured from
      progress.ShowTransferProgress(r);
      now += c.after;
    }
    r.Done = c.value;
    progress.ShowTransferProgress(r);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->ProgressMessage().toStdString(), c.text);
    TPanelFigures f = panel->Figures();
    EXPECT_EQ(f.BarText.toStdString(), c.figures.BarText.toStdString());
    EXPECT_EQ(f.BarPerMille, c.figures.BarPerMille);
    EXPECT_EQ(f.Line.replace(QChar(0x00A0), ' ').toStdString(), c.figures.Line.toStdString());
    ExpectShownWhole(*panel, "FProgressLabel");
    if (!c.figures.Line.isEmpty()) ExpectShownWhole(*panel, "FFiguresLabel");
    EXPECT_GE(progress.height(), windowHeight);  // room for the figures, within the limits
    EXPECT_LE(progress.height(), TFormExchangeProgress::kMaxHeight);
    for (int i = 0; i < progress.PanelCount(); ++i) EXPECT_TRUE(progress.PanelInView(i)) << i;
    SaveScreenshot(progress, std::string("progress_figures_") + c.name + PlatformSuffix());
    now += 1h;
    if (c.kind == Kind::BatchLine) continue;    // its file's bytes come next
    r.File = std::string("C:/jiny/") + c.name;  // the next case's file starts afresh
    progress.ShowTransferProgress(r);
  }
  // The narrowest window the user can drag it to: everything wraps, nothing is cut, and the
  // current panel stays in view.
  progress.resize(TFormExchangeProgress::kMinWidth, progress.height());
  TRunProgress r;
  r.Kind = Kind::Download;
  r.File = "cenik.xml";
  r.Total = 2000000000;
  for (long long value : {0LL, 1500000000LL}) {
    r.Done = value;
    progress.ShowTransferProgress(r);
    now += 15s;
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->Figures().Line.replace(QChar(0x00A0), ' ').toStdString(),
            "1.40 GiB z 1.86 GiB  95.4 MiB/s  zbývá 0:05");
  ExpectShownWhole(*panel, "FProgressLabel");
  ExpectShownWhole(*panel, "FFiguresLabel");
  EXPECT_TRUE(progress.PanelInView(1));
  EXPECT_LE(progress.height(), TFormExchangeProgress::kMaxHeight);
  SaveScreenshot(progress, "progress_figures_narrow" + PlatformSuffix());
  progress.SetProgressText("Přerušeno spojení se serverem");  // a text of its own: no figures
  EXPECT_EQ(panel->Figures(), TPanelFigures{});
  book.ActivateGroup(-1);
  EXPECT_EQ(panel->ProgressMessage(), "");
  host.RunEnded();
}

// The figures drawn with the xcb platform on a real X server, whose fonts and metrics are not the
// offscreen ones: this test program runs the test above once more there.
TEST(ProgressWindowOnX, TransferFiguresOnARealXServer) {
  if (!std::filesystem::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  testing_support::ChildProcess child(
      {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self,
       "--gtest_filter=ProgressWindowTest.TransferFiguresBesideTheProgressText"},
      {"QT_QPA_PLATFORM=xcb"});
  const std::string output = child.ReadRest(std::chrono::seconds(60));
  EXPECT_EQ(child.Wait(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  const QImage grab(QString(TRANZO_BINARY_DIR) + "/screenshots/progress_figures_20mb_xcb.png");
  EXPECT_FALSE(grab.isNull());
}

// The stop button asks first; only Yes stops the run and disables the button.
TEST_F(ProgressWindowTest, StopAsksBeforeStopping) {
  Build({{"Stažení ceníku", 0, {"a"}}});
  host.RunStarted();
  progress.show();
  int stops = 0;
  progress.OnStopRequested = [&stops] { ++stops; };
  auto* button = progress.findChild<QPushButton*>("BtnStop");
  for (bool yes : {false, true}) {
    progress.ConfirmStop = [yes] { return yes; };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(stops, yes ? 1 : 0);
    EXPECT_EQ(button->isEnabled(), !yes);
  }
  host.RunEnded();
}

}  // namespace
