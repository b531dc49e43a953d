#include "app/startup.h"

#include <cstdio>
#include <exception>

#include "app/access.h"
#include "app/command_line.h"
#include "app/program.h"
#include "app/program_options.h"
#include "app/program_script.h"
#include "app/run_summary.h"
#include "app/settings.h"
#include "app/shop_check.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "util/exception.h"

namespace {

// A start file on a drive this machine does not map (a record written on another machine) is
// one that does not exist: start-up goes on without it.
bool StartFileExists(const std::string& name) {
  try {
    return FileExists(ExpandToProgramFolder(name));
  } catch (const EPathError&) {
    return false;
  }
}

// Applies what start-up takes from an options record that was actually read.
void ApplyOptions(TProgram& p) {
  // StartUp calls this only after a record was read. Otherwise DefaultSettings has already centred
  // MainWindow, and copying the options over it would undo that.
  const TOptions& o = p.Options;
  p.MainWindow = {o.WinLeft, o.WinTop, o.WinWidth, o.WinHeight};
  if (p.SettingsTarget) p.SettingsTarget->ApplyLogSettings(o.LogFile, o.SaveLog);
  // A script that is already named wins over the stored start file.
  if (p.ScriptFileName.empty() && o.OpenAtStart && !o.StartFile.empty() &&
      StartFileExists(o.StartFile))
    LoadScript(p, o.StartFile);
}

void ShowError(UiHost& ui, const std::string& text) {
  ui.MessageBox(text, kErrorCaption, UiHost::Buttons::Ok, UiHost::Icon::Error);
}

// Another run holds the program folder for longer than this one may wait.
class EProgramFolderBusy : public Exception {
 public:
  using Exception::Exception;
};

// The lock file cannot be used (a link planted in its place, a folder that cannot be written).
class EProgramFolderLock : public Exception {
 public:
  using Exception::Exception;
};

std::string HolderText(const TLockHolder& holder) {
  return holder.Known() ? holder.Text() : "neznámý proces";
}

// An unattended run waits for the run before it, saying once whom it waits for.
void LockProgramFolder(TFolderLock& lock, const std::function<void(const std::string&)>& notice) {
  const std::string folder = ProgramFolder();
  const double wait = FolderLockWaitSeconds();
  const std::string seconds = std::to_string(static_cast<long long>(wait));
  const auto waiting = [&](const TLockHolder& holder) {
    if (notice)
      notice("Ve složce programu " + folder + " probíhá jiná výměna dat (" + HolderText(holder) +
             "); čekám nejvýše " + seconds + " s, až skončí.");
  };
  if (lock.Acquire(folder, wait, waiting)) return;
  if (!lock.Error().empty()) throw EProgramFolderLock(lock.Error());
  throw EProgramFolderBusy("Ve složce programu " + folder + " probíhá jiná výměna dat (" +
                           HolderText(lock.Holder()) + "); nedokončila se ani po " + seconds +
                           " s čekání. Tato výměna neproběhla.");
}

// Whether this start opens the editor rather than running a script: the editor takes the lock
// only for its runs, so it must not wait for another run before its window shows.
bool StartsEditor(UiHost& ui, const std::vector<std::string>& args, bool editAsked) {
  if (editAsked) return true;
  TProgram probe(ui);
  probe.CmdLine = args;
  const TShopChoice shop = ScanCommandLine(probe);
  return probe.EditMode || (shop.ShopDir.empty() && shop.ShopId.empty());
}

void PrintNotice(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

bool StartUp(TProgram& p, const std::vector<std::string>& args) {
  p.AutoContinue = true;
  p.ConnectionTimeout = 600;
  p.StopAt.clear();
  p.ContinueFrom.clear();
  p.ScriptFileName.clear();
  p.EditMode = false;
  try {
    p.WorkspacesRoot = ReadWorkspacesRoot();
    p.AutoRunDone = false;
    p.AutoRunActive = false;
    p.CmdLine = args;
    p.CurrentGroup = -1;

    const TShopChoice shop = ScanCommandLine(p);
    if (p.EditAsked) p.EditMode = true;
    // The editor asked for as such opens without a shop, where "<workspace>" stands for
    // nothing; a start without the option keeps its error box.
    if (!p.EditAsked || !shop.ShopDir.empty() || !shop.ShopId.empty()) FindWorkspace(p, shop);
    if (!p.EditMode) RequireShopFolder(p, shop);
    if (LoadSettings(p)) ApplyOptions(p);
    if (p.SettingsTarget) {
      p.SettingsTarget->ApplyWaitForSocket(p.WaitForSocket);
      p.SettingsTarget->ApplyPeerLimits(p.PeerLimits);
    }

    p.Trace("ShopDir = " + shop.ShopDir);
    p.Trace("ShopID = " + shop.ShopId);
    p.Trace("WorkspacePath = " + p.WorkspacePath);
    return true;
  } catch (const std::exception& e) {
    ShowError(p.Ui, e.what());
    return false;
  }
}

// The result tells whether the script was loaded, not how its run ended; UnattendedOutcome asks
// Run for that. An exception while loading turns into the failure text, but one from RunScript
// reaches the caller.
bool VykonejPriStartu(TProgram& p) {
  p.Trace("function VykonejPriStartu(" + p.ScriptFileName + ")");
  const std::string script = ResolvePath(p, p.ScriptFileName);
  bool loaded = false;
  // This text also serves when LoadScript returns false; only an exception replaces it.
  std::string failure = "Příkazový soubor nebyl nalezen: " + script;
  try {
    loaded = FileExists(script) && LoadScript(p, script);
  } catch (const std::exception& e) {
    failure = "Příkazový soubor nelze načíst: " + script + "\r\n" + e.what();
  }
  if (!loaded) {
    // An unattended run has nobody to answer a message box: nothing runs, and the reason goes
    // where nothing waits for an answer.
    p.Trace(failure);
    p.Ui.SetStatusText(failure);
    p.NotRunReason = failure;
  }
  if (loaded) {
    p.AutoRunActive = true;
    // A destructor sets the flags, so they are right even when building the panels or RunScript
    // throws. Without it AutoRunActive would stay true after a failed run.
    struct RunFinished {
      TProgram& p;
      ~RunFinished() {
        p.AutoRunDone = true;
        p.AutoRunActive = false;
      }
    } finished{p};
    if (p.Soubor.HasGroups) {
      std::vector<std::string> captions;
      for (const auto& g : p.Groups) captions.push_back(g.Description);
      p.Ui.BuildPanels(captions);
      if (!p.Soubor.Title.empty()) p.Ui.SetProgressTitle(p.Soubor.Title);
      p.Ui.ShowProgressWindow(true);
    } else {
      p.Ui.ShowMainWindow();
    }
    if (p.Run) p.Run->RunScript();
  }
  p.Trace("end of function VykonejPriStartu(" + p.ScriptFileName + ")");
  return loaded;
}

TRunOutcome UnattendedOutcome(TProgram& p) {
  if (!VykonejPriStartu(p)) return TRunOutcome::ScriptNotRun;
  // With no Run attached, a script that loaded counts as a success.
  if (!p.Run) return TRunOutcome::Success;
  return RunOutcomeOf(p.Run->LastRunEnd());
}

void MainWindowShown(TProgram& p) {
  if (!p.ScriptFileName.empty() && !p.EditMode) {
    // The two flags keep a repeated call from starting the script again during its run or after
    // it.
    if (FileExists(ResolvePath(p, p.ScriptFileName)) && !p.AutoRunDone && !p.AutoRunActive) {
      p.Ui.ProcessMessages();
      VykonejPriStartu(p);
    }
  } else if (p.EditMode) {
    if (!p.ScriptFileName.empty())
      LoadScript(p, p.ScriptFileName);
    else
      NewScript(p);
  }
}

void ShutDown(TProgram& p) {
  if (p.Options.SaveOnExit) SaveSettings(p);
}

std::string StartStageErrorText(int stage, const std::string& message) {
  static const char* const kStageTexts[] = {
      "Chyba při spouštění aplikace pro výměnu dat! Je vyžadován protokol TCP/IP.",
      "Kritická chyba při spouštění aplikace pro výměnu dat!",
      "Kritická chyba aplikace!",
  };
  // The range check keeps the index inside the three texts: stage 1 picks the second one.
  const std::string head = stage >= 0 && stage < 3 ? kStageTexts[stage] : "";
  return head + "\r\n" + message;
}

namespace {

void ReportUnattended(const TProgramEntry& entry, TProgram& program, int code) {
  if (!entry.ReportOutcome) return;
  const auto outcome = static_cast<TRunOutcome>(code);
  entry.ReportOutcome(program.Run && program.AutoRunDone
                          ? RunOutcomeText(outcome, program.Run->LastRunEnd())
                          : RunOutcomeText(outcome));
}

}  // namespace

int RunProgramEntry(UiHost& ui, const std::vector<std::string>& commandLine,
                    const TProgramEntry& entry) {
  std::vector<std::string> args = commandLine;
  const TProgramOptions options = TakeProgramOptions(args);
  if (options.Check)
    return CheckShopSetUp(ui, args, [](const std::string& line) {
      std::fprintf(stdout, "%s\n", line.c_str());
      std::fflush(stdout);
    });
  const std::string& summaryFile = options.Summary;
  const auto notice = entry.Notice ? entry.Notice : PrintNotice;
  TFolderLock lock;
  TProgram program(ui);
  program.EditAsked = options.Edit;
  program.FolderLock = &lock;
  std::shared_ptr<void> parts;  // released before the program, which it refers to
  int stage = 0;
  int code = 0;
  bool unattended = false;  // nobody watches: the outcome is reported for a scheduler
  try {
    stage = 1;
    if (!StartsEditor(ui, args, options.Edit)) {
      LockProgramFolder(lock, notice);
    } else if (!lock.Acquire(ProgramFolder(), 0)) {
      // A run is going on: the editor opens all the same, and leaves that run's debug log be.
      program.KeepDebugLog = true;
    }
    if (entry.Wire) parts = entry.Wire(program);
    const bool started = StartUp(program, args);
    stage = 2;
    if (!program.EditMode) {
      unattended = true;
      code = static_cast<int>(UnattendedOutcome(program));
    } else if (entry.RunEditor) {
      // The editor holds the folder only while its run button runs.
      lock.Release();
      stage = 3;
      code = entry.RunEditor(program);
    } else {
      // Without a window the editor cannot open; a failed start has shown its reason already.
      if (started) ShowError(ui, "Režim úprav skriptů vyžaduje grafické prostředí.");
      unattended = true;
      code = static_cast<int>(TRunOutcome::StartFailed);
    }
  } catch (const EProgramFolderBusy& e) {
    ShowError(ui, e.what());
    unattended = true;
    code = static_cast<int>(TRunOutcome::Stopped);
  } catch (const EProgramFolderLock& e) {
    ShowError(ui, e.what());
    unattended = true;
    code = static_cast<int>(TRunOutcome::StartFailed);
  } catch (const std::exception& e) {
    ShowError(ui, StartStageErrorText(stage, e.what()));
    unattended = !program.EditMode || !entry.RunEditor;
    code = static_cast<int>(TRunOutcome::StartFailed);
  }
  try {
    ShutDown(program);
  } catch (const std::exception& e) {
    ShowError(ui, e.what());
  }
  if (!summaryFile.empty()) {
    const std::string error = WriteRunSummary(summaryFile, program, static_cast<TRunOutcome>(code));
    if (!error.empty()) ShowError(ui, error);
  }
  if (unattended) ReportUnattended(entry, program, code);
  program.FolderLock = nullptr;
  return code;
}
