#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_outcome.h"
#include "app/run_record.h"
#include "net/tcpip.h"
#include "platform/user_interface.h"
#include "script/action_group.h"
#include "script/prikaz.h"
#include "script/soubor.h"

// Position and size of the main window in pixels; the window applies them.
struct TWindowBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// The run of the program's script, as the windows and the start-up see it.
class TProgramRun {
 public:
  virtual ~TProgramRun() = default;
  // Presses the run button: runs the whole script before returning.
  virtual void RunScript() = 0;
  // The progress window's stop button: asks a running script to stop at its next check.
  virtual void StopRun() = 0;
  // How the last run ended (for the exit status of an unattended run).
  virtual TRunEndState LastRunEnd() const = 0;
};

// Where start-up hands what it read: its trace lines to the debug log, the exchange log's file
// settings of the options record, and the network clients' settings of Tranzo.ini.
class TProgramSettingsTarget {
 public:
  virtual ~TProgramSettingsTarget() = default;
  virtual void DebugTrace(const std::string& line) = 0;
  virtual void ApplyLogSettings(const std::string& logFile, bool saveToFile) = 0;
  virtual void ApplyWaitForSocket(bool waitForSocket) = 0;
  // What a peer may send and how long it may stay silent.
  virtual void ApplyPeerLimits(const TTcpIpLimits& limits) = 0;
};

class TFolderLock;

// Owner of the program's state: what the main window keeps, without the window. Behaviour lives
// in the functions named after what they do (command_line, settings, access, startup, ...).
class TProgram {
 public:
  explicit TProgram(UiHost& ui) : Ui(ui) {}
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  UiHost& Ui;

  // Command line and run mode.
  std::vector<std::string> CmdLine;  // words left over after start-up, for the link command
  std::string StopAt;
  std::string ContinueFrom;
  std::string ScriptFileName;
  bool EditMode = false;
  bool AutoRunActive = false;  // the unattended run is in progress
  bool AutoRunDone = false;    // the unattended run has finished
  // Why the unattended run did not run its script (missing, unreadable); empty when it ran.
  std::string NotRunReason;
  // --edit: the editor, and no error box when no shop is named.
  bool EditAsked = false;

  // The program folder's lock (none in a program put together by hand): an unattended run holds
  // it for the whole process, the editor only while its run button runs.
  TFolderLock* FolderLock = nullptr;
  // The debug log belongs to another run going on in the program folder (an editor opened
  // during a run), or is not this start's to begin (--check): it is not backed up.
  bool KeepDebugLog = false;

  // Workspace of the shop.
  std::string WorkspacesRoot;
  std::string WorkspacePath;

  // Program settings ("Tranzo.cfg" and "Tranzo.ini").
  TOptions Options;
  bool AutoContinue = true;
  int ConnectionTimeout = 600;
  bool WaitForSocket = true;
  // What a peer may send and how long it may stay silent ([Limits] of Tranzo.ini).
  TTcpIpLimits PeerLimits;
  TWindowBounds MainWindow;  // applied by the window; read back before saving
  TWindowBounds Screen;      // Width and Height of the screen, for centring

  // The script.
  TSoubor Soubor;
  TPrikazList Commands;
  TActionGroupList Groups;
  int CurrentGroup = -1;
  // What the commands did, for the run summary.
  TRunRecord Record;

  // The run of the script and where start-up hands its settings (a TRunSession attaches
  // itself as both); none until attached.
  TProgramRun* Run = nullptr;
  TProgramSettingsTarget* SettingsTarget = nullptr;

  // A start-up trace line into the debug log; nothing until the debug log is attached.
  void Trace(const std::string& line) const {
    if (SettingsTarget) SettingsTarget->DebugTrace(line);
  }
};
