#include "app/settings.h"

#include <algorithm>
#include <cstdlib>

#include "app/access.h"
#include "app/options_record.h"
#include "app/program.h"
#include "net/rate_limit.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

// A program that ends every few minutes must not rewrite (and wait for the disk to take) a
// settings file that already holds what it would write.
bool FileHolds(const std::string& name, const std::string& bytes) {
  try {
    return FileSizeOf(name) == static_cast<long long>(bytes.size()) && ReadFileBytes(name) == bytes;
  } catch (const EFileError&) {
    return false;
  }
}

const char* const kOptionsFile = "Tranzo.cfg";
const char* const kSettingsIni = "Tranzo.ini";

// A limit of [Limits]: a whole number from 1 up; anything else keeps the built-in value, so a
// typing slip can neither lift a limit nor make every read fail.
template <typename T>
void ReadLimit(const TMyIniFIle& ini, const char* key, T& value, long long scale = 1) {
  const int read = ini.ReadInteger("Limits", key, 0);
  if (read > 0) value = static_cast<T>(read * scale);
}

void ReadPeerLimits(const TMyIniFIle& ini, TTcpIpLimits& limits) {
  ReadLimit(ini, "LineBytes", limits.LineBytes);
  ReadLimit(ini, "ReplyLines", limits.ReplyLines);
  ReadLimit(ini, "ReplyBytes", limits.ReplyBytes);
  ReadLimit(ini, "HeaderBytes", limits.HeaderBytes);
  ReadLimit(ini, "BodyBytes", limits.BodyBytes);
  ReadLimit(ini, "SavedBodyMiB", limits.SavedBodyBytes, 1 << 20);
  ReadLimit(ini, "LoggedAnswerMiB", limits.LoggedAnswerBytes, 1 << 20);
  ReadLimit(ini, "IdleSeconds", limits.DefaultIdleMs, 1000);
  ReadLimit(ini, "IdleSeconds", limits.ReadCallMs, 1000);
  ReadLimit(ini, "LineSeconds", limits.LineMs, 1000);
  ReadLimit(ini, "UploadIdleSeconds", limits.UploadIdleSeconds);
  ReadLimit(ini, "LateReplySeconds", limits.LateReplyMs, 1000);
  ReadLimit(ini, "HandshakeSeconds", limits.HandshakeMs, 1000);
  ReadLimit(ini, "AnswerHeaderSeconds", limits.AnswerHeaderMs, 1000);
  ReadLimit(ini, "AcceptSeconds", limits.AcceptMs, 1000);
  ReadLimit(ini, "SendSeconds", limits.SendMs, 1000);
  ReadLimit(ini, "LingerSeconds", limits.LingerSeconds);
  ReadLimit(ini, "DownloadMiB", limits.DownloadBytes, 1 << 20);
}

// [Transfers] MaxKiBps: the run's speed over all its connections, uploads and downloads
// together; 0 (or anything not a whole number from 1 up) is none.
void ReadSpeedLimit(const TMyIniFIle& ini) {
  const long long kib = std::max(0, ini.ReadInteger("Transfers", "MaxKiBps", 0));
  TRateLimit::Shared().SetBytesPerSecond(kib * 1024);
}

// Outside 1..16 the nearest end: a typing slip neither stops the batches nor opens more
// connections than a server will take from one address.
int ReadConnections(const TMyIniFIle& ini) {
  const int read = ini.ReadInteger("Transfers", "Connections", kDefaultConnections);
  return std::clamp(read, 1, kMaxConnections);
}

// A folder the program has to itself: its data folder of an installed program, or the folder a
// systemd unit gave it ($STATE_DIRECTORY, a list separated by ":"). Not a folder named with
// $TRANZO_HOME alone, nor the build folder: there a missing record keeps its described meaning.
bool IsOwnProgramFolder(const std::string& folder) {
  if (const char* state = std::getenv("STATE_DIRECTORY")) {
    const std::string list = state;
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      std::string entry = list.substr(start, end - start);
      while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
      if (!entry.empty() && entry == folder) return true;
      start = end + 1;
    }
  }
  const char* home = std::getenv("TRANZO_HOME");
  return (home == nullptr || *home == '\0') && folder != ExecutableFolder();
}

// The first run in such a folder nobody can have set up by hand yet: it gets the default record,
// so that this run already writes its exchange log (the described first start keeps the log in
// memory and leaves a scheduled first run without one). False when the record cannot be written.
bool WriteFirstRecord(TProgram& program) {
  TOptions& o = program.Options;
  o.WinTop = program.MainWindow.Top;
  o.WinLeft = program.MainWindow.Left;
  o.WinWidth = program.MainWindow.Width;
  o.WinHeight = program.MainWindow.Height;
  try {
    const std::string record = EncodeOptionsRecord(o);
    WriteFileAtomic(ExpandToProgramFolder(kOptionsFile), record);
    o.RecordImage = record;
    return true;
  } catch (const EFileError&) {
    return false;
  }
}

}  // namespace

bool LoadSettings(TProgram& program) {
  bool read = false;
  try {
    read = DecodeOptionsRecord(ReadFileBytes(ResolvePath(program, kOptionsFile)), program.Options);
  } catch (const EFileError&) {
    read = false;  // missing or unreadable: the defaults
  }
  if (!read) {
    DefaultSettings(program);
    read = IsOwnProgramFolder(ProgramFolder()) &&
           !FileExists(ExpandToProgramFolder(kOptionsFile)) && WriteFirstRecord(program);
  }

  const TMyIniFIle ini = TMyIniFIle::Snapshot(ResolvePath(program, kSettingsIni));
  program.WaitForSocket = ini.ReadBool("TCPIP", "WaitForSocket", true);
  program.AutoContinue = ini.ReadBool("FTP", "AutoContinue", true);
  program.ConnectionTimeout = ini.ReadInteger("FTP", "ConnectionTimeout", 600);
  program.Options.Connections = ReadConnections(ini);
  ReadPeerLimits(ini, program.PeerLimits);
  program.PeerLimits.SendAhead = ini.ReadBool("FTP", "SendAhead", true);
  program.PeerLimits.SendAheadFile = ResolvePath(program, "NoSendAhead.txt");
  ReadSpeedLimit(ini);
  return read;
}

void SaveSettings(TProgram& program) {
  TOptions& o = program.Options;
  o.WinTop = program.MainWindow.Top;
  o.WinLeft = program.MainWindow.Left;
  o.WinWidth = program.MainWindow.Width;
  o.WinHeight = program.MainWindow.Height;
  const std::string record = EncodeOptionsRecord(o);
  const std::string recordFile = ExpandToProgramFolder(kOptionsFile);
  if (!FileHolds(recordFile, record)) WriteFileAtomic(recordFile, record);
  o.RecordImage = record;

  TMyIniFIle ini(ExpandToProgramFolder(kSettingsIni));
  std::vector<TIniValue> values = {
      {"TCPIP", "WaitForSocket", program.WaitForSocket ? "1" : "0"},
      {"FTP", "AutoContinue", program.AutoContinue ? "1" : "0"},
      {"FTP", "ConnectionTimeout", std::to_string(program.ConnectionTimeout)},
  };
  // A file that never named it stays as it was while the batches keep one connection.
  if (o.Connections != kDefaultConnections || ini.ValueExists("Transfers", "Connections"))
    values.push_back({"Transfers", "Connections", std::to_string(o.Connections)});
  ini.WriteStrings(values);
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
