#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  // Sets the name only; the file does not exist until a test writes it.
  void SetUp() override { setenv("TRANZO_REGISTRY", (dir / "registry.ini").c_str(), 1); }
  void TearDown() override { unsetenv("TRANZO_REGISTRY"); }
  testing_support::TempDir dir;
};

TEST_F(Registry, KeyPathIsSectionName) {
  testing_support::WriteFileBytes(dir / "registry.ini",
                                  "[Software\\Orvan\\Orvan Kvelto\\2.0]\r\n"
                                  "WorkspacesRoot=/srv/kvelto\r\n"
                                  "Empty=\r\n");
  TMyRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Orvan\\Orvan Kvelto\\2.0"));
  EXPECT_EQ(ReadRegString(reg, "workspacesroot", "def"), "/srv/kvelto");
  // A value that is present but empty wins over the default.
  EXPECT_EQ(ReadRegString(reg, "Empty", "def"), "");
  EXPECT_EQ(ReadRegString(reg, "Missing", "def"), "def");
  reg.CloseKey();
  EXPECT_EQ(ReadRegString(reg, "WorkspacesRoot", "def"), "def");
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Orvan"));  // a parent key holds no values here
  EXPECT_EQ(ReadRegString(reg, "WorkspacesRoot", "def"), "def");
}

TEST_F(Registry, MissingFileIsAnAbsentKey) {
  TMyRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Orvan\\Orvan Kvelto\\2.0"));
  EXPECT_EQ(ReadRegString(reg, "WorkspacesRoot", "def"), "def");
}

}  // namespace
