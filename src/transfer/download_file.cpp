#include "transfer/download_file.h"

TDownloadFile::TDownloadFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  // What an earlier download to this target kept is taken over; whether it is continued is
  // decided when the server has described its file (HeldOf).
  file_ = TPendingFile::OpenLeftover(path_);
  if (!file_)
    file_ = std::make_unique<TPendingFile>(path_, TPendingFile::TLeftover::Empty,
                                           TPendingFile::TOpening::AtFirstByte);
  sink_.ReceiveInto(*file_);
}

TDownloadFile::~TDownloadFile() {
  if (stamped_ && file_ && file_->Size() > 0) file_->Keep();
}

void TDownloadFile::Save() {
  stamped_ = false;
  if (!file_) {
    sink_.SaveToFile(path_);
    return;
  }
  sink_.StopReceiving();
  file_->Commit();
  file_.reset();
}

void TDownloadFile::Discard() {
  sink_.StopReceiving();
  file_.reset();
  stamped_ = false;
}

long long TDownloadFile::HeldOf(const std::string& stamp, long long size) {
  const auto held = static_cast<long long>(sink_.Size());
  stamped_ = !stamp.empty() && file_;
  if (stamped_ && held > 0 && held < size && file_->Stamp() == stamp) return held;
  // Bytes of another file, or of one that changed since: the file starts afresh, and the
  // stamp goes on before its first byte.
  sink_.Clear();
  if (file_) file_->SetStamp(stamp);
  return 0;
}

void TDownloadFile::DropHeld() {
  sink_.Clear();
}
