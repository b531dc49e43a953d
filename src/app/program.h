#pragma once

#include <functional>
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

  // Debug-log sink for start-up trace lines; does nothing until the debug log is attached.
  std::function<void(const std::string&)> DebugTrace;
  // Presses the run button: runs the whole script before returning.
  std::function<void()> RunScript;
  // The progress window's stop button: asks a running script to stop at its next check.
  std::function<void()> StopRun;
  // How the last run ended (for the exit status of an unattended run).
  std::function<TRunEndState()> LastRunEnd;
  // Shows the main window (the unattended run of a script without action groups).
  std::function<void()> ShowMainWindow;
  // The exchange log's file settings, applied when the options record was read at start-up.
  std::function<void(const std::string& logFile, bool saveToFile)> ApplyLogSettings;
  // Hands WaitForSocket to the network clients once the settings are read.
  std::function<void(bool waitForSocket)> ApplyWaitForSocket;
  // Hands PeerLimits to the network clients once the settings are read.
  std::function<void(const TTcpIpLimits& limits)> ApplyPeerLimits;

  void Trace(const std::string& line) const {
    if (DebugTrace) DebugTrace(line);
  }
};
