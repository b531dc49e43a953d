#pragma once

// A program folder holding the simulated remote-access library, with its scenario file and the
// journal of the calls it received.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/recording_ui.h"

namespace dialup_test {

inline std::string BuiltLibrary(const std::string& name) {
  return std::string(TRANZO_BINARY_DIR) + "/ras/lib" + name + ".so";
}

// Built libraries and their names in the program folder.
using Libraries = std::vector<std::pair<std::string, std::string>>;

class SimHome {
 public:
  // libraries: pairs of (built library, name in the program folder), e.g.
  // {"ras_simulator", "librasapi32.so"}. Copies, so that each test gets a fresh library.
  explicit SimHome(const std::vector<std::pair<std::string, std::string>>& libraries =
                       {{"ras_simulator", "librasapi32.so"}})
      : home_("TRANZO_HOME", dir_.Path().string()),
        scenario_("TRANZO_RAS_SCENARIO", dir_ / "scenario.txt") {
    for (const auto& [built, name] : libraries)
      std::filesystem::copy_file(BuiltLibrary(built), dir_.Path() / name);
  }

  // The scenario's lines (written in Windows-1250, as the library's names are); the journal
  // line is added.
  void Scenario(const std::vector<std::string>& lines) const {
    std::string text = "journal|" + (dir_ / "journal.txt") + "\n";
    for (const std::string& l : lines) text += Utf8ToCp1250(l) + "\n";
    testing_support::WriteFileBytes(dir_.Path() / "scenario.txt", text);
  }

  // The calls the library received, one a line, those starting with prefix.
  std::vector<std::string> Journal(const std::string& prefix = "") const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "journal.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& Path() const { return dir_.Path(); }

 private:
  testing_support::TempDir dir_;
  ScopedEnv home_;
  ScopedEnv scenario_;
};

}  // namespace dialup_test
