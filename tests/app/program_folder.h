#pragma once

// A program folder as an installed, non-dialing Tranzo finds it, and a run of the built program
// in it on the console: one place that says what such a folder holds and how the program is
// started there, so that a test only adds the shop, the script and the servers it is about.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace program_folder {

// The built program; a test skips when it is missing.
const std::string& ProgramPath();
bool ProgramBuilt();

// Script or list lines, each ended by CR LF (as the Windows programs write them).
std::string Join(const std::vector<std::string>& lines);

// What one run left behind.
struct ProgramRun {
  int code = -1;       // exit status, -1 when a signal ended it
  std::string output;  // standard output (with standard error, unless kept apart)
  std::string errors;  // standard error when kept apart
  std::string log;     // the exchange log (Tranzo.log.htm) in UTF-8
};

// How a run is started.
struct Launch {
  std::vector<std::string> args = {"vymena.osf", "SHOPDIR=shop"};
  std::vector<std::string> env;      // set for the program alone, e.g. QT_QPA_PLATFORM=offscreen
  bool errorsApart = false;          // standard error to the folder's stderr.txt, not into output
  std::chrono::seconds readFor{60};  // how long the program may stay silent
};

class ProgramFolder {
 public:
  explicit ProgramFolder(std::filesystem::path root) : root_(std::move(root)) {}

  // Tranzo.cfg that keeps the exchange log, kvelto2.ini that never dials (netLines, each with
  // its CR LF, added to its [Net] section) and an empty shop/ folder.
  void WriteQuietSetup(const std::string& netLines = "") const;
  // kvelto2.ini alone: the shop's network settings, never dialing.
  void WriteNoDialing(const std::string& netLines = "") const;
  // shop/server.ini naming the local web server, then lines (each with its CR LF).
  void WriteShopServer(const std::string& lines = "") const;
  // shop/server.ini and kvelto2.ini as above and nothing else (no Tranzo.cfg: its defaults).
  void WriteShopNoDialing() const {
    WriteShopServer();
    WriteNoDialing();
  }
  void Write(const std::string& name, const std::string& bytes) const;
  // vymena.osf of these lines, in Windows-1250.
  void WriteScript(const std::vector<std::string>& lines) const;

  std::string operator/(const std::string& name) const { return (root_ / name).string(); }
  const std::filesystem::path& Root() const { return root_; }

  // The command that starts the program with no display, and the variables that make this its
  // program folder and give it a registry file of its own there.
  std::vector<std::string> Command(const Launch& launch = {}) const;
  std::vector<std::string> Env(const Launch& launch = {}) const;

  // Reads what the started program prints until it ends; it must end by itself.
  ProgramRun Finish(testing_support::ChildProcess& child, const Launch& launch = {}) const;
  ProgramRun Run(const Launch& launch = {}) const;

  std::string Log() const;
  void RemoveLog() const;
  // Waits until the exchange log holds text (it is written line by line as the run goes).
  bool WaitForLog(const std::string& text,
                  std::chrono::seconds limit = std::chrono::seconds(60)) const;

 private:
  std::filesystem::path root_;
};

}  // namespace program_folder
