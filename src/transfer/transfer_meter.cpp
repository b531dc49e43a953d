/*
 * Turns the callbacks of one file transfer into status texts, log lines and progress events of the
 * session. TransferStarting supplies the total that BlockMoved later publishes beside its running
 * count; until then the total is 0. After the transfer returns, LogCompleted reports that count,
 * while Finished passes on the client's own result.
 */
#include "transfer/transfer_meter.h"

#include "transfer/transfer_session.h"
#include "util/file_names.h"
#include "util/text.h"

TTransferMeter::TTransferMeter(TTransferSession& session, Direction direction,
                               std::string remotePath, std::string localName, bool showProgress)
    : session_(session),
      direction_(direction),
      remotePath_(std::move(remotePath)),
      localName_(std::move(localName)),
      showProgress_(showProgress) {}

void TTransferMeter::TransferStarting(long long size) {
  size_ = size;
  if (direction_ != Direction::Upload) return;
  session_.Status("Odesílám soubor " + ExtractFileName(localName_));
  session_.LogLine("Odesílám soubor " + ExtractFileName(localName_));
}

// Blocks of 4096 and 1000 bytes followed by a closing 0 leave the count at 5096; the closing call
// still repeats the status and progress.
void TTransferMeter::BlockMoved(int bytes) {
  // The last, empty read reports 0 or -1; neither is data.
  if (bytes > 0) bytes_ += bytes;
  const bool upload = direction_ == Direction::Upload;
  session_.Status((upload ? "Odesláno " : "Přijato ") + IntToStr(bytes_) + " bytů.");
  // Straight to the run's events: the figure passes through nothing that only hands it on.
  if (showProgress_ && session_.RunEvents)
    session_.RunEvents->Publish(
        TRunProgress{upload ? TProgressKind::Upload : TProgressKind::Download, remotePath_, bytes_,
                     size_, false});
}

void TTransferMeter::LogCompleted() const {
  const std::string text =
      (direction_ == Direction::Upload ? "Upload souboru " : "Download do souboru ") + localName_ +
      " dokončen.";
  session_.Status(text);
  session_.LogAdd(text);
  session_.LogLine("Přeneseno " + IntToStr(bytes_) + " bytů.");
}

// Takes the figure from the result and not from bytes_.
void TTransferMeter::Finished(const TFtpTransferResult& result) const {
  session_.FileMoved(result.Bytes);
}
