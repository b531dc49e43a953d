/*
 * Checks how options travel between TOptions, the fixed 536-byte record in Tranzo.cfg and the text
 * values in Tranzo.ini. The record tests run the decoder and encoder against bytes placed by hand,
 * so an offset that is wrong in the same way in both directions still shows. The settings tests
 * put files into a ProgramHome, call LoadSettings or SaveSettings on a TProgram, and then compare
 * its fields or the bytes on disk. A file written in one step stays for the next within a test,
 * and several tests rely on that order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/options_record.h"
#include "app/program.h"
#include "app/settings.h"
#include "support/recording_ui.h"
#include "util/cp1250.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Stores v low byte first, whatever the host's byte order. A negative number arrives as its two's
// complement, so -5 becomes FB FF FF FF. The record must already reach at + 4.
void PutLe(std::string& r, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One length byte, then the text with no terminator; bytes behind it keep their old content. The
// length counts CP1250 bytes and must not exceed 255, or it would wrap.
void PutText(std::string& r, size_t at, const std::string& cp1250) {
  r[at] = static_cast<char>(cp1250.size());
  r.replace(at + 1, cp1250.size(), cp1250);
}

// A record laid out by hand from the field table; the bytes no field covers are not zero.
std::string HandMadeRecord() {
  // A filler other than zero makes lost bytes visible: with zeros, an encoder that dropped what no
  // field covers would still return an equal record.
  std::string r(536, '\x5A');
  r[0] = 0;  // SaveOnExit
  r[1] = 1;  // ShowCommands
  r[2] = 1;  // OpenAtStart
  // 21 bytes in CP1250 but 23 in UTF-8, because of ý and ě. So r[3] is 21, the text fills 4 to 24,
  // and the filler stays from 25 to 259.
  PutText(r, 3, Utf8ToCp1250("c:\\Skripty\\výměna.osf"));
  PutLe(r, 260, static_cast<uint32_t>(-5));  // WinTop
  PutLe(r, 264, 10);                         // WinLeft
  PutLe(r, 268, 800);                        // WinWidth
  PutLe(r, 272, 600);                        // WinHeight
  r[276] = 0;                                // SaveLog
  PutText(r, 277, "log.htm");
  return r;
}

TEST(OptionsRecord, ReadsEveryFieldAtItsOffsetAndWritesTheSameBytes) {
  const std::string record = HandMadeRecord();
  TOptions o;
  ASSERT_TRUE(DecodeOptionsRecord(record, o));
  EXPECT_FALSE(o.SaveOnExit);
  EXPECT_TRUE(o.ShowCommands);
  EXPECT_TRUE(o.OpenAtStart);
  EXPECT_EQ(o.StartFile, "c:\\Skripty\\výměna.osf");
  EXPECT_EQ(o.WinTop, -5);
  EXPECT_EQ(o.WinLeft, 10);
  EXPECT_EQ(o.WinWidth, 800);
  EXPECT_EQ(o.WinHeight, 600);
  EXPECT_FALSE(o.SaveLog);
  EXPECT_EQ(o.LogFile, "log.htm");
  // Equality includes the 0x5A filler, so decoding has to keep the raw bytes as well as the
  // fields.
  EXPECT_EQ(EncodeOptionsRecord(o), record);

  // Written from scratch: the same fields at the same offsets, zeros elsewhere.
  TOptions fresh = o;
  // Without the kept image the encoder has no old bytes to carry over, so the gaps come out as
  // zeros.
  fresh.RecordImage.clear();
  const std::string written = EncodeOptionsRecord(fresh);
  ASSERT_EQ(written.size(), 536u);
  // The texts start one past their length bytes: 4 + 21 = 25 and 278 + 7 = 285, so the gaps are 25
  // to 259 and 285 to 535. The cast keeps a length above 127 from turning negative where char is
  // signed.
  const size_t startEnd = 4 + static_cast<unsigned char>(record[3]);
  const size_t logEnd = 278 + static_cast<unsigned char>(record[277]);
  for (size_t i = 0; i < 536; ++i) {
    const bool gap = (i >= startEnd && i < 260) || i >= logEnd;
    EXPECT_EQ(written[i], gap ? '\0' : record[i]) << "offset " << i;
  }
}

TEST(OptionsRecord, ShortRecordIsRefusedAndLongTextsAreCut) {
  TOptions o;
  o.LogFile = "untouched";
  // One byte short of 536. The marker in LogFile shows that a refused record leaves that field
  // alone.
  EXPECT_FALSE(DecodeOptionsRecord(HandMadeRecord().substr(0, 535), o));
  EXPECT_EQ(o.LogFile, "untouched");
  EXPECT_TRUE(DecodeOptionsRecord(HandMadeRecord() + "extra bytes", o));
  EXPECT_EQ(o.LogFile, "log.htm");

  TOptions longText;
  std::string czech;
  // 300 characters are 600 bytes in UTF-8 and 300 in CP1250. The cut has to count converted bytes;
  // 255 bytes of UTF-8 would end in half a character.
  for (int i = 0; i < 300; ++i) czech += "č";
  longText.StartFile = czech;
  const std::string r = EncodeOptionsRecord(longText);
  EXPECT_EQ(static_cast<unsigned char>(r[3]), 255);
  TOptions back;
  ASSERT_TRUE(DecodeOptionsRecord(r, back));
  EXPECT_EQ(back.StartFile, czech.substr(0, 255 * 2));  // 255 characters
  EXPECT_EQ(r[259], '\0');                              // the text did not run into WinTop
}

class SettingsTest : public testing::Test {
 protected:
  SettingsTest() : program(ui) {
    program.Screen = {0, 0, 1024, 768};
    program.MainWindow = {0, 0, 400, 300};
  }

  // Members are built from top to bottom and destroyed in reverse, so ui exists before program is
  // constructed with it and outlives it.
  ProgramHome home;
  RecordingUi ui;
  TProgram program;
};

TEST_F(SettingsTest, FirstStartGivesDefaultsAndACentredWindow) {
  program.Options.ShowCommands = true;  // fields without a default keep their values
  EXPECT_FALSE(LoadSettings(program));
  const TOptions& o = program.Options;
  EXPECT_TRUE(o.SaveOnExit);
  EXPECT_TRUE(o.SaveLog);
  EXPECT_EQ(o.LogFile, "Tranzo.log.htm");
  EXPECT_TRUE(o.ShowCommands);
  // Centred on the fixture's screen: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
  EXPECT_EQ(program.MainWindow.Left, 312);
  EXPECT_EQ(program.MainWindow.Top, 234);
  EXPECT_TRUE(program.WaitForSocket);
  EXPECT_TRUE(program.AutoContinue);
  EXPECT_EQ(program.ConnectionTimeout, 600);
}

TEST_F(SettingsTest, ShortFileIsTreatedAsMissingLongerFileIsReadForItsRecord) {
  home.Write("Tranzo.cfg", HandMadeRecord().substr(0, 100));
  EXPECT_FALSE(LoadSettings(program));
  EXPECT_TRUE(program.Options.SaveOnExit);

  home.Write("Tranzo.cfg", HandMadeRecord() + "trailing");
  EXPECT_TRUE(LoadSettings(program));
  // The record holds 0 for SaveOnExit while the default is true, so this field tells which of the
  // two was used.
  EXPECT_FALSE(program.Options.SaveOnExit);
  EXPECT_EQ(program.Options.WinWidth, 800);
}

// The peer limits can be set in [Limits]; anything but a positive number keeps the built-in one.
TEST_F(SettingsTest, PeerLimitsComeFromTheIniAndBadValuesKeepTheDefaults) {
  home.Write("Tranzo.ini",
             "[Limits]\r\nLineBytes=4096\r\nBodyBytes=-1\r\nReplyLines=abc\r\n"
             "SavedBodyMiB=3\r\nIdleSeconds=5\r\nLineSeconds=0\r\nUploadIdleSeconds=4\r\n"
             "LateReplySeconds=3\r\nHandshakeSeconds=7\r\nAcceptSeconds=8\r\nSendSeconds=9\r\n"
             "LingerSeconds=2\r\nDownloadMiB=6\r\nAnswerHeaderSeconds=11\r\n");
  // The [Limits] values apply even though there is no Tranzo.cfg here.
  LoadSettings(program);
  const TTcpIpLimits defaults;
  const TTcpIpLimits& l = program.PeerLimits;
  EXPECT_EQ(l.LineBytes, 4096u);
  EXPECT_EQ(l.BodyBytes, defaults.BodyBytes);
  EXPECT_EQ(l.ReplyLines, defaults.ReplyLines);
  EXPECT_EQ(l.SavedBodyBytes, std::size_t{3} << 20);
  // IdleSeconds feeds two fields, 5 giving 5000 ms in both. UploadIdleSeconds and LingerSeconds
  // stay in seconds, and the MiB keys are shifted by 20 bits, so 3 becomes 3145728.
  EXPECT_EQ(l.DefaultIdleMs, 5000);
  EXPECT_EQ(l.ReadCallMs, 5000);
  EXPECT_EQ(l.LineMs, defaults.LineMs);
  EXPECT_EQ(l.UploadIdleSeconds, 4);
  EXPECT_EQ(l.LateReplyMs, 3000);
  EXPECT_EQ(l.HandshakeMs, 7000);
  EXPECT_EQ(l.AcceptMs, 8000);
  EXPECT_EQ(l.SendMs, 9000);
  EXPECT_EQ(l.LingerSeconds, 2);
  EXPECT_EQ(l.DownloadBytes, 6LL << 20);
  EXPECT_EQ(l.AnswerHeaderMs, 11000);
}

// For the two switches, a number other than 0 means true, "2" and "-1" included. ConnectionTimeout
// accepts -5 as it stands, unlike the limits, which must be positive.
TEST_F(SettingsTest, IniValuesInDecimalOrHexBadOnesGiveTheDefault) {
  const struct {
    const char* wait;
    const char* autoContinue;
    const char* timeout;
    bool waitForSocket;
    bool autoContinueValue;
    int connectionTimeout;
  } cases[] = {
      {"0", "0", "0x3C", false, false, 60},   {"2", "1", "abc", true, true, 600},
      {"abc", "0X1", "0X10", true, true, 16}, {"", "", "120", true, true, 120},
      {" 0 ", "-1", "-5", false, true, -5},
  };
  for (const auto& c : cases) {
    home.Write("Tranzo.ini", std::string("[TCPIP]\r\nWaitForSocket=") + c.wait +
                                 "\r\n[FTP]\r\nAutoContinue=" + c.autoContinue +
                                 "\r\nConnectionTimeout=" + c.timeout + "\r\n");
    // The same program is loaded again for each row, so a bad value must bring back the default
    // and not keep the last row's: "abc" gives 600 after 60.
    LoadSettings(program);
    EXPECT_EQ(program.WaitForSocket, c.waitForSocket) << c.wait;
    EXPECT_EQ(program.AutoContinue, c.autoContinueValue) << c.autoContinue;
    EXPECT_EQ(program.ConnectionTimeout, c.connectionTimeout) << c.timeout;
  }
}

// Out of 1..16 the nearest end; what is no number the default.
TEST_F(SettingsTest, BatchConnectionsAreClampedToOneToSixteen) {
  const struct {
    const char* text;
    int connections;
  } cases[] = {{"", 1},  {"4", 4},  {"16", 16}, {"17", 16}, {"1000", 16},
               {"0", 1}, {"-3", 1}, {"abc", 1}, {"0x8", 8}};
  for (const auto& c : cases) {
    home.Write("Tranzo.ini", std::string("[Transfers]\r\nConnections=") + c.text + "\r\n");
    LoadSettings(program);
    EXPECT_EQ(program.Options.Connections, c.connections) << c.text;
  }
}

TEST_F(SettingsTest, SaveWritesBothFilesInTheProgramFolderFromAnyCurrentFolder) {
  TempDir elsewhere;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.Path());

  home.Write("Tranzo.cfg", HandMadeRecord());
  home.Write("Tranzo.ini", "; kept\r\n[FTP]\r\nConnectionTimeout=0x3C\r\n");
  ASSERT_TRUE(LoadSettings(program));
  // The order is left, top, width, height, whereas the record stores top before left; hence 22
  // goes to offset 260 and 11 to 264.
  program.MainWindow = {11, 22, 333, 444};
  program.Options.LogFile = "jiny.log.htm";
  program.WaitForSocket = false;
  SaveSettings(program);
  // The current folder belongs to the whole process, so it is put back before later tests can
  // inherit it.
  std::filesystem::current_path(previous);

  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
  std::string expected = HandMadeRecord();
  PutLe(expected, 260, 22);
  PutLe(expected, 264, 11);
  PutLe(expected, 268, 333);
  PutLe(expected, 272, 444);
  PutText(expected, 277, "jiny.log.htm");
  EXPECT_EQ(ReadFileBytes(home / "Tranzo.cfg"), expected);
  // Saving rewrites 0x3C as decimal 60, keeps the comment line, adds a missing key to its existing
  // section and appends a missing section at the end.
  EXPECT_EQ(ReadFileBytes(home / "Tranzo.ini"),
            "; kept\r\n[FTP]\r\nConnectionTimeout=60\r\nAutoContinue=1\r\n"
            "[TCPIP]\r\nWaitForSocket=0\r\n");

  // Replaced in one step: no temporary file is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.Folder()))
    files += entry.path().filename().string().rfind("Tranzo", 0) == 0 ? 1 : 0;
  EXPECT_EQ(files, 2);

  TProgram again(ui);
  ASSERT_TRUE(LoadSettings(again));
  EXPECT_EQ(again.Options.LogFile, "jiny.log.htm");
  EXPECT_EQ(again.Options.WinTop, 22);
  EXPECT_FALSE(again.WaitForSocket);
  EXPECT_EQ(again.ConnectionTimeout, 60);
}

// A program that ends every few minutes saves at every exit: a file that already holds what
// would be written stays untouched (same inode, no fsync), and a change replaces its file once.
TEST_F(SettingsTest, SaveAtExitWritesOnlyTheFilesThatChanged) {
  // Replacing a file by renaming a new one over it gives the name another inode. 0 stands for a
  // missing file, which the two ASSERT_NE checks rule out.
  const auto inode = [this](const char* name) {
    struct stat st {};
    return ::stat((home / name).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  LoadSettings(program);
  SaveSettings(program);  // first start: both files are created
  const auto record = inode("Tranzo.cfg");
  const auto ini = inode("Tranzo.ini");
  ASSERT_NE(record, 0u);
  ASSERT_NE(ini, 0u);

  TProgram again(ui);
  // Saving stores the window in the record, so a different window here would count as a change.
  again.MainWindow = program.MainWindow;
  ASSERT_TRUE(LoadSettings(again));
  SaveSettings(again);
  EXPECT_EQ(inode("Tranzo.cfg"), record);
  EXPECT_EQ(inode("Tranzo.ini"), ini);

  const std::string iniBefore = ReadFileBytes(home / "Tranzo.ini");
  again.MainWindow.Left += 5;  // the window moved: only the record changes
  SaveSettings(again);
  EXPECT_NE(inode("Tranzo.cfg"), record);
  EXPECT_EQ(inode("Tranzo.ini"), ini);
  again.ConnectionTimeout = 60;
  SaveSettings(again);
  EXPECT_NE(inode("Tranzo.ini"), ini);
  EXPECT_EQ(ReadFileBytes(home / "Tranzo.ini"),
            "[TCPIP]\r\nWaitForSocket=1\r\n[FTP]\r\nAutoContinue=1\r\nConnectionTimeout=60\r\n");
  EXPECT_NE(iniBefore, ReadFileBytes(home / "Tranzo.ini"));
}

TEST_F(SettingsTest, WriteFailureReachesTheCaller) {
  ScopedEnv missing("TRANZO_HOME", home / "does-not-exist");
  EXPECT_THROW(SaveSettings(program), std::exception);
}

}  // namespace
