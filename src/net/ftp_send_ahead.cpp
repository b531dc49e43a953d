/*
 * Builds the groups of commands a transfer sends without waiting for each reply, and keeps the
 * list of servers that mishandled them. Refuses and Remember share that list under one lock and
 * load it from the file at the first call of either; Remember writes it back whole. With an empty
 * file name it lives in memory only.
 */
#include "net/ftp_send_ahead.h"

#include <algorithm>

#include "platform/files.h"

std::vector<std::string> FirstCommandsOf(const TNextTransfer& transfer,
                                         const std::string& passiveCommand) {
  // The order matters: a download reads the replies by index, 0 for the passive command, 1 for
  // SIZE, 2 for MDTM.
  std::vector<std::string> lines{passiveCommand};
  if (transfer.Upload) {
    lines.push_back("STOR " + transfer.RemotePath);
  } else {
    lines.push_back("SIZE " + transfer.RemotePath);
    if (transfer.Resumable) lines.push_back("MDTM " + transfer.RemotePath);
  }
  return lines;
}

std::vector<std::string> AheadCommandsOf(const TNextTransfer& transfer,
                                         const std::string& passiveCommand) {
  std::vector<std::string> lines = FirstCommandsOf(transfer, passiveCommand);
  // RETR stays last: TFtpDownload::TakeRetr cuts it off the end and compares the rest with
  // FirstCommandsOf.
  if (!transfer.Upload && transfer.Fresh) lines.push_back("RETR " + transfer.RemotePath);
  return lines;
}

TSendAheadMemory::TSendAheadMemory(std::string file) : file_(std::move(file)) {}

void TSendAheadMemory::LoadOnce() {
  if (loaded_) return;
  // Set before the read, so a file that cannot be read is not tried again.
  loaded_ = true;
  if (file_.empty()) return;
  std::string text;
  try {
    text = ReadFileBytes(file_);
  } catch (const std::exception&) {
    return;  // none yet, or unreadable: every server is tried as it comes
  }
  if (text.size() > kMaxFileBytes) text.resize(kMaxFileBytes);
  std::size_t start = 0;
  while (start < text.size() && servers_.size() < kMaxServers) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line cut off at the read limit is not an address.
    if (!line.empty() && end < text.size() && line.size() <= 300) servers_.push_back(line);
    start = end + 1;
  }
}

bool TSendAheadMemory::Refuses(const std::string& server) {
  const std::lock_guard<std::mutex> hold(lock_);
  LoadOnce();
  return std::find(servers_.begin(), servers_.end(), server) != servers_.end();
}

void TSendAheadMemory::Remember(const std::string& server) {
  const std::lock_guard<std::mutex> hold(lock_);
  // Without the earlier entries loaded first, the write below would replace the file with this
  // server alone.
  LoadOnce();
  // A known server moves to the end: with a, b, c held, remembering a gives b, c, a, and the trim
  // below drops from the front.
  std::erase(servers_, server);
  servers_.push_back(server);
  if (servers_.size() > kMaxServers)
    servers_.erase(servers_.begin(),
                   servers_.begin() + static_cast<long>(servers_.size() - kMaxServers));
  if (file_.empty()) return;
  std::string text;
  for (const std::string& s : servers_) text += s + "\r\n";
  try {
    WriteFileAtomic(file_, text);
  } catch (const std::exception&) {
  }
}
