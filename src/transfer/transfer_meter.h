#pragma once

#include <string>

#include "net/ftp.h"

class TTransferSession;

// The observer of one FTP request of a transfer command: it counts what crosses, shows the
// count in the status line and, where the command shows progress, in the progress display,
// and an upload names its file in the log as its data start. One per request, so that no two
// transfers share a count.
class TTransferMeter : public TFtpProgress {
 public:
  enum class Direction { Download, Upload };

  // remotePath names the file in the progress display; localName is the file the log names.
  TTransferMeter(TTransferSession& session, Direction direction, std::string remotePath,
                 std::string localName, bool showProgress);

  void TransferStarting(long long size) override;
  void BlockMoved(int bytes) override;

  long long Bytes() const { return bytes_; }
  // The transfer returned: the bytes its result says it moved go to the session once.
  void Finished(const TFtpTransferResult& result) const;
  // The end of a transfer that returned: "… dokončen." in the status line and the log, then
  // the bytes moved.
  void LogCompleted() const;

 private:
  TTransferSession& session_;
  const Direction direction_;
  const std::string remotePath_;
  const std::string localName_;
  const bool showProgress_;
  long long size_ = 0;  // announced or read from the file; 0: unknown
  long long bytes_ = 0;
};
