#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "util/ini_parse.h"

// The INI files the program reads are small and read key by key: start-up alone asks the
// settings file for some twenty values. Each file is read from disk once and kept with what the
// file system says of it (device, inode, size, modification and change times); a later read
// only looks at those again and reads the file anew when any of them changed, so an edit made
// while the program runs is still seen at the next read.
//
// A file modified within kUntrustedAgeSeconds of its reading is read again on every use: a
// second change within the file system's timestamp granularity would keep every one of those
// facts. Larger files than kMaxCachedBytes and more files than kMaxCachedFiles are not kept.
inline constexpr int kUntrustedAgeSeconds = 2;
inline constexpr std::size_t kMaxCachedBytes = 256 * 1024;
inline constexpr std::size_t kMaxCachedFiles = 16;

struct TIniContent {
  std::string bytes;  // as on disk, Windows-1250
  std::vector<IniSection> sections;
};

// The content of the file at nativePath; empty for a missing file. Read errors reach the
// caller as EFileError.
std::shared_ptr<const TIniContent> IniContent(const std::string& nativePath);
// The program itself replaced the file: the next read takes it from disk.
void ForgetIniContent(const std::string& nativePath);
// How many times an INI file was read from disk since the program started (for measurements).
long long IniDiskReads();
