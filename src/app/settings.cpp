#include "app/settings.h"

#include "app/access.h"
#include "app/options_record.h"
#include "app/program.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace {

const char* const kOptionsFile = "Tranzo.cfg";
const char* const kSettingsIni = "Tranzo.ini";

}  // namespace

bool LoadSettings(TProgram& program) {
  bool read = false;
  try {
    read = DecodeOptionsRecord(ReadFileBytes(ResolvePath(program, kOptionsFile)), program.Options);
  } catch (const EFileError&) {
    read = false;  // missing or unreadable: the defaults
  }
  if (!read) DefaultSettings(program);

  const TMyIniFIle ini(ResolvePath(program, kSettingsIni));
  program.WaitForSocket = ini.ReadBool("TCPIP", "WaitForSocket", true);
  program.AutoContinue = ini.ReadBool("FTP", "AutoContinue", true);
  program.ConnectionTimeout = ini.ReadInteger("FTP", "ConnectionTimeout", 600);
  return read;
}

void SaveSettings(TProgram& program) {
  TOptions& o = program.Options;
  o.WinTop = program.MainWindow.Top;
  o.WinLeft = program.MainWindow.Left;
  o.WinWidth = program.MainWindow.Width;
  o.WinHeight = program.MainWindow.Height;
  const std::string record = EncodeOptionsRecord(o);
  WriteFileAtomic(ExpandToProgramFolder(kOptionsFile), record);
  o.RecordImage = record;

  TMyIniFIle ini(ExpandToProgramFolder(kSettingsIni));
  ini.WriteBool("TCPIP", "WaitForSocket", program.WaitForSocket);
  ini.WriteBool("FTP", "AutoContinue", program.AutoContinue);
  ini.WriteInteger("FTP", "ConnectionTimeout", program.ConnectionTimeout);
}

void DefaultSettings(TProgram& program) {
  TOptions& o = program.Options;
  o.SaveOnExit = true;
  o.WinTop = 0;
  o.WinLeft = 0;
  o.SaveLog = true;
  o.LogFile = "Tranzo.log.htm";
  TWindowBounds& w = program.MainWindow;
  w.Left = (program.Screen.Width - w.Width) / 2;
  w.Top = (program.Screen.Height - w.Height) / 2;
}
