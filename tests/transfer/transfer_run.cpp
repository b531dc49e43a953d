#include "transfer_run.h"

#include <filesystem>

#include "support/process.h"

namespace transfer_test {

void Put(const std::filesystem::path& path, const std::string& bytes) {
  testing_support::WriteFileBytes(path, bytes);
}

std::string TransferRun::Local(const std::string& name) const {
  return testing_support::ReadFileOr(Home.Path() / name);
}

void TransferRun::PutLocal(const std::string& name, const std::string& bytes) const {
  Put(Home.Path() / name, bytes);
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
