#pragma once

#include <string>

inline constexpr int kDefaultConnections = 1;
inline constexpr int kMaxConnections = 16;

// The user's options, stored as the whole of "Tranzo.cfg" (one 536-byte record; the codec is in
// app/options_record.h).
struct TOptions {
  bool SaveOnExit = false;
  bool ShowCommands = false;
  bool OpenAtStart = false;
  std::string StartFile;  // at most 255 bytes once encoded
  int WinTop = 0;
  int WinLeft = 0;
  int WinWidth = 0;
  int WinHeight = 0;
  bool SaveLog = false;
  std::string LogFile;
  // Connections of a batch by list ([Transfers] Connections of "Tranzo.ini", not part of the
  // record); 1 sends the lines one after another.
  int Connections = kDefaultConnections;

  // The record as last read (or written), so that the bytes no field covers survive a rewrite;
  // empty when none was read.
  std::string RecordImage;
};
