#include "app/settings.h"

#include <algorithm>

#include "app/access.h"
#include "app/options_record.h"
#include "app/program.h"
#include "net/rate_limit.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace {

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
  WriteFileAtomic(ExpandToProgramFolder(kOptionsFile), record);
  o.RecordImage = record;

  TMyIniFIle ini(ExpandToProgramFolder(kSettingsIni));
  ini.WriteBool("TCPIP", "WaitForSocket", program.WaitForSocket);
  ini.WriteBool("FTP", "AutoContinue", program.AutoContinue);
  ini.WriteInteger("FTP", "ConnectionTimeout", program.ConnectionTimeout);
  // A file that never named it stays as it was while the batches keep one connection.
  if (o.Connections != kDefaultConnections || ini.ValueExists("Transfers", "Connections"))
    ini.WriteInteger("Transfers", "Connections", o.Connections);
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
