#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// What one command of a run did, for the run summary.
struct TCommandRecord {
  std::string Name;
  std::string Kind;  // as the exchange log names the kind
  bool Result = false;
  long long Bytes = 0;  // file bytes sent or received
  double Seconds = 0;
  std::string Error;  // why a failed command failed, as its outcome says, in plain text
};

// The commands of one name past the kept records, added up.
struct TCommandTotals {
  std::string Name;
  long long Runs = 0;
  long long Failures = 0;
  long long Bytes = 0;
  double Seconds = 0;
};

// The run as a monitor sees it afterwards. Filled while the program runs. A script loop may run
// for days: only the first kKeptCommands commands are kept one by one, every later one is added
// to the totals of its name, so memory stays flat however long the run lasts. A script of a
// million commands of a million names would still make a million totals: past kMaxTotals names
// the rest are added up together in Others.
struct TRunRecord {
  static constexpr std::size_t kKeptCommands = 1000;
  static constexpr std::size_t kMaxTotals = 1000;

  std::chrono::system_clock::time_point Start = std::chrono::system_clock::now();
  std::vector<TCommandRecord> Commands;  // the first kKeptCommands, in the order they ran
  std::vector<TCommandTotals> Totals;    // the later ones by name, in the order first folded
  TCommandTotals Others;                 // the later ones of names past kMaxTotals (no name)
  long long Folded = 0;                  // how many commands Totals and Others hold

  void Add(TCommandRecord command);

 private:
  TCommandTotals& TotalsOf(const std::string& name);

  std::unordered_map<std::string, std::size_t> totalsIndex_;
};
