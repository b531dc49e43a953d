// A long script as the editor writes it is held compactly: the whole program's peak memory,
// read from outside, stays within three times the script file's size while it loads and runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/program_folder.h"
#include "support/process.h"
#include "support/recording_ui.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ReadFileOr;

const std::string kProgram = program_folder::ProgramPath();

// The script of notes, written line by line; its size in bytes.
long long WriteNotes(const std::string& path, int count) {
  std::ofstream out(path, std::ios::binary);
  out << "Server=\r\nFTPServer=\r\nLokalni cesta=\r\nVzdalena cesta=\r\nFTP Vzdalena cesta=\r\n"
         "Jmeno=\r\nHeslo=\r\nProxy=\r\nFTPPort=\r\nHTTPPort=\r\nPasivniMod=0\r\n";
  for (int i = 0; i < count; ++i)
    out << "Prikaz" << i << "=0;Poznamka " << i << ";1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0\r\n";
  out.close();
  return static_cast<long long>(std::filesystem::file_size(path));
}

TEST(ScriptMemory, AScriptOf750000NotesRunsWithinThreeTimesItsSize) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
  ProgramHome home;
  program_folder::ProgramFolder(home.Folder()).WriteShopNoDialing();
  constexpr int kNotes = 750000;
  const long long bytes = WriteNotes(home / "notes.osf", kNotes);
  ChildProcess child({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                      "QT_QPA_PLATFORM", "/usr/bin/time", "-f", "%M", "-o", home / "peak.txt",
                      kProgram, "-q", "notes.osf", "SHOPDIR=shop"},
                     {"TRANZO_HOME=" + home.Folder(), "TRANZO_REGISTRY=" + (home / "reg.ini"),
                      "TRANZO_SUMMARY=" + (home / "s.json")});
  ASSERT_EQ(child.Wait(std::chrono::seconds(120)), 0);
  const long long peakKiB = std::stoll(ReadFileOr(home / "peak.txt", "0"));
  EXPECT_LE(peakKiB * 1024, 3 * bytes)
      << "peak " << peakKiB << " KiB for a script of " << bytes << " bytes";
  // Every note ran: the summary folded all but the first thousand.
  EXPECT_NE(
      ReadFileOr(home / "s.json", "").find("\"commands_folded\": " + std::to_string(kNotes - 1000)),
      std::string::npos);
}

}  // namespace
