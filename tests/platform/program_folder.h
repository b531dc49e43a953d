#pragma once

#include <cstdlib>
#include <string>

#include "support/process.h"

// Points the program folder ($TRANZO_HOME) at a fresh temporary folder for one test.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TRANZO_HOME", home.Path().c_str(), 1); }
  void TearDown() override { unsetenv("TRANZO_HOME"); }
  std::string At(const std::string& name) const { return home / name; }
  void Write(const std::string& name, const std::string& bytes) const {
    testing_support::WriteFileBytes(At(name), bytes);
  }
  std::string Read(const std::string& name) const {
    return testing_support::ReadFileBytes(At(name));
  }

  testing_support::TempDir home;
};
