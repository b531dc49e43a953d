#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/remote_client.h"

// The commands a transfer starts with where they go together: the passive command first (a
// firewall's FTP helper reads its reply only at the start of a segment), then for a download
// SIZE (and MDTM for one that may continue), for an upload STOR.
std::vector<std::string> FirstCommandsOf(const TNextTransfer& transfer,
                                         const std::string& passiveCommand);
// Those that go while the transfer before still awaits its final reply: a download's
// questions, and its RETR where nothing of its target is held (no REST can come between).
std::vector<std::string> AheadCommandsOf(const TNextTransfer& transfer,
                                         const std::string& passiveCommand);

// The FTP servers that mishandle commands sent ahead of the replies to those before them (they
// discard them, or refuse a transfer command that arrives before its data connection): a
// client talks to them one command at a time. Shared by the connections of a run; kept in a
// small file of the program folder, so that the next runs do not find out again. The file
// holds one server address a line, the most recent last, at most kMaxServers of them.
class TSendAheadMemory {
 public:
  static constexpr std::size_t kMaxServers = 64;
  // What is read of the file at most; a longer file is taken as far as this.
  static constexpr std::size_t kMaxFileBytes = 16 << 10;

  // file: "" keeps the servers for the run only.
  explicit TSendAheadMemory(std::string file = {});

  bool Refuses(const std::string& server);
  // Remembers server, in the file too (a failure to write it only costs the next run a
  // detection).
  void Remember(const std::string& server);
  const std::string& File() const { return file_; }

 private:
  void LoadOnce();

  std::mutex lock_;
  std::string file_;
  bool loaded_ = false;
  std::vector<std::string> servers_;
};
