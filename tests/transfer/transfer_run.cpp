#include "transfer_run.h"

#include <filesystem>

#include "support/process.h"

namespace transfer_test {

std::string ReadOr(const std::filesystem::path& path, const std::string& otherwise) {
  if (!std::filesystem::exists(path)) return otherwise;
  return testing_support::ReadFileBytes(path);
}

void Put(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  testing_support::WriteFileBytes(path, bytes);
}

std::string TransferRun::Local(const std::string& name) const {
  return ReadOr(Home.Path() / name);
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
