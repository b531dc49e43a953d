/*
 * Prepares a program folder on disk and runs the built program in it through a shell. The writers
 * put down settings, server and script files under one root; Command and Env then turn a Launch
 * into an argument list and variables, and Finish collects the output, exit status and log. The
 * same Launch has to reach Command, Env and Finish, since errorsApart decides in each where
 * standard error goes.
 */
#include "app/program_folder.h"

#include <thread>

#include "app/options_record.h"
#include "util/cp1250.h"

namespace program_folder {

const std::string& ProgramPath() {
  // Built on the first call, so globals in other source files can be initialised from it whatever
  // their order.
  static const std::string path = std::string(TRANZO_BINARY_DIR) + "/tranzo";
  return path;
}

bool ProgramBuilt() {
  return std::filesystem::exists(ProgramPath());
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

void ProgramFolder::WriteQuietSetup(const std::string& netLines) const {
  std::filesystem::create_directory(root_ / "shop");
  TOptions options;
  options.SaveLog = true;
  Write("Tranzo.cfg", EncodeOptionsRecord(options));
  WriteNoDialing(netLines);
}

void ProgramFolder::WriteNoDialing(const std::string& netLines) const {
  // netLines join [Net] because that section comes last in the text.
  Write("kvelto2.ini", "[Net]\r\nDialUp_Enabled=0\r\nAutoDial=0\r\n" + netLines);
}

void ProgramFolder::WriteShopServer(const std::string& lines) const {
  Write("shop/server.ini", "[Server]\r\nWWW_Server=127.0.0.1\r\n" + lines);
}

void ProgramFolder::Write(const std::string& name, const std::string& bytes) const {
  testing_support::WriteFileBytes(root_ / name, bytes);
}

void ProgramFolder::WriteScript(const std::vector<std::string>& lines) const {
  // Converted after joining: the two UTF-8 bytes of "á" become the single byte E1.
  Write("vymena.osf", Utf8ToCp1250(Join(lines)));
}

std::vector<std::string> ProgramFolder::Command(const Launch& launch) const {
  std::vector<std::string> argv = {"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                   "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
  // These follow the -u options, so a QT_QPA_PLATFORM given here survives the removal, and precede
  // /bin/sh, which env takes as the command.
  argv.insert(argv.end(), launch.env.begin(), launch.env.end());
  // Standard error is where an unattended run speaks; unless kept apart it is read as output.
  const char* shell =
      launch.errorsApart ? "exec \"$0\" \"$@\" 2>\"$ERRORS\"" : "exec \"$0\" \"$@\" 2>&1";
  for (const char* word : {"/bin/sh", "-c", shell}) argv.push_back(word);
  // The first word after the -c text becomes $0, the rest "$@"; no argument needs quoting.
  argv.push_back(ProgramPath());
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  return argv;
}

std::vector<std::string> ProgramFolder::Env(const Launch& launch) const {
  std::vector<std::string> env = {"TRANZO_HOME=" + root_.string(),
                                  "TRANZO_REGISTRY=" + (*this / "registry.ini")};
  if (launch.errorsApart) env.push_back("ERRORS=" + (*this / "stderr.txt"));
  return env;
}

ProgramRun ProgramFolder::Finish(testing_support::ChildProcess& child, const Launch& launch) const {
  ProgramRun run;
  // Output is drained before waiting, as a full pipe would block the program.
  run.output = child.ReadRest(launch.readFor);
  run.code = child.Wait(std::chrono::seconds(10));
  if (launch.errorsApart) run.errors = testing_support::ReadFileOr(root_ / "stderr.txt");
  run.log = Log();
  return run;
}

ProgramRun ProgramFolder::Run(const Launch& launch) const {
  testing_support::ChildProcess child(Command(launch), Env(launch));
  return Finish(child, launch);
}

std::string ProgramFolder::Log() const {
  return Cp1250ToUtf8(testing_support::ReadFileOr(root_ / "Tranzo.log.htm"));
}

void ProgramFolder::RemoveLog() const {
  // A file that does not exist is no error here.
  std::filesystem::remove(root_ / "Tranzo.log.htm");
}

bool ProgramFolder::WaitForLog(const std::string& text, std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace program_folder
