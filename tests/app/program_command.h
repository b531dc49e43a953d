#pragma once

// The built program run as a command in its own program folder, its two output streams kept
// apart: what an administrator or a scheduler sees of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program_folder.h"
#include "support/process.h"
#include "support/recording_ui.h"

namespace program_command {

inline const std::string kProgram = program_folder::ProgramPath();

struct Result {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A program folder of its own (TRANZO_HOME) with a registry file, and no display: the program
// runs on the console.
class ProgramCommand : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  }

  // Starts `tranzo args` (words as the shell splits them) from the root folder; standard error
  // goes to a file read by Finish.
  std::unique_ptr<testing_support::ChildProcess> Start(const std::string& args,
                                                       std::vector<std::string> env = {},
                                                       const std::string& errFile = "") const {
    for (const std::string& variable : folder.Env()) env.push_back(variable);
    const std::string err = errFile.empty() ? home / "stderr.txt" : errFile;
    return std::make_unique<testing_support::ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                 "QT_QPA_PLATFORM", "/bin/sh", "-c",
                                 "cd / && exec '" + kProgram + "' " + args + " 2>'" + err + "'"},
        env);
  }
  Result Finish(testing_support::ChildProcess& child, const std::string& errFile = "") const {
    Result r;
    r.out = child.ReadRest(std::chrono::seconds(60));
    r.code = child.Wait(std::chrono::seconds(60));
    r.err = testing_support::ReadFileOr(errFile.empty() ? home / "stderr.txt" : errFile);
    return r;
  }
  Result Run(const std::string& args, const std::vector<std::string>& env = {}) const {
    auto child = Start(args, env);
    return Finish(*child);
  }

  // A shop that does not dial and a script that does nothing but log a note.
  void WriteQuietShop() const {
    folder.WriteShopNoDialing();
    home.Write("run.osf", "Prikaz0=0;Poznamka;1\r\n");
  }

  ProgramHome home;
  program_folder::ProgramFolder folder{home.Folder()};
};

inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace program_command
