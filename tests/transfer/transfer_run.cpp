/*
 * Prepares and reads back the files around a script run, and stages crashes in the middle of one.
 * CrashesAt runs the script in a forked child: the files it wrote stay in the program folder,
 * while its log and progress in memory are lost to the parent. A test therefore judges such a stop
 * by the files, through FileLines and ExpectEachLineListedOnce.
 */
#include "transfer_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/process.h"

namespace transfer_test {

void Put(const std::filesystem::path& path, const std::string& bytes) {
  testing_support::WriteFileBytes(path, bytes);
}

bool TransferRun::CrashesAt(const std::vector<std::string>& settings,
                            const std::vector<std::string>& commands, const std::string& point,
                            int occurrence, const std::function<void(const std::string&)>& onLine) {
  const pid_t child = fork();
  if (child == -1) return false;
  if (child == 0) {
    int seen = 0;
    LogWatch watch([&](const std::string& l) {
      if (onLine) onLine(l);
      // _exit skips destructors and the flushing of buffers, as a crash would. onLine has already
      // seen this line. Status 0 tells the parent that the point was reached, 1 that the run ended
      // first.
      if (l.find(point) != std::string::npos && ++seen == occurrence) _exit(0);
    });
    Log.Lines = &watch;
    RunScript(settings, commands);
    _exit(1);  // the crash point was never reached
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string TransferRun::Local(const std::string& name) const {
  return testing_support::ReadFileOr(Home.Path() / name);
}

void TransferRun::PutLocal(const std::string& name, const std::string& bytes) const {
  Put(Home.Path() / name, bytes);
}

std::vector<std::string> TransferRun::FileLines(const std::string& name) const {
  std::vector<std::string> lines;
  const std::string text = Local(name);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // A last line without its CR LF still counts: a faulty file fails the test, never hangs it.
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over the CR LF, so a final one adds no empty line, while a blank line inside the file
    // gives one.
    start = end + 2;
  }
  return lines;
}

void ExpectEachLineListedOnce(const TransferRun& f, const std::string& list,
                              const std::string& doneFile, const std::vector<std::string>& lines,
                              const std::filesystem::path& remoteFolder) {
  const auto pending = f.FileLines(list);
  const auto done = f.FileLines(doneFile);
  // A multiset keeps duplicates, so a line present in both files counts twice and fails the
  // comparison.
  std::multiset<std::string> all(pending.begin(), pending.end());
  all.insert(done.begin(), done.end());
  EXPECT_EQ(all, std::multiset<std::string>(lines.begin(), lines.end()));
  for (const auto& line : done) {
    // Skips the five characters of "data\" and takes the next five: "data\x.txt;prijem/x.txt;"
    // gives "x.txt". File names in these lists must therefore be five characters long.
    const std::string name = line.substr(5, 5);
    EXPECT_EQ(testing_support::ReadFileOr(remoteFolder / name), f.Local("data/" + name)) << name;
  }
}

std::vector<std::string> TransferRun::Lines() const {
  std::vector<std::string> out;
  for (std::string line : Condensed()) {
    if (line.size() >= 4 && line.compare(line.size() - 4, 4, "<br>") == 0)
      line.erase(line.size() - 4);
    out.push_back(line);
  }
  return out;
}

}  // namespace transfer_test
