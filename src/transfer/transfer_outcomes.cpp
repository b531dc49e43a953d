#include "transfer/transfer_outcomes.h"

#include <utility>

#include "net/tcpip_errors.h"
#include "platform/files.h"
#include "util/exception.h"
#include "util/text.h"

TTransferOutcome MovedOutcome(const TFtpTransferResult& result, std::string file) {
  TTransferOutcome outcome;
  outcome.Bytes = result.Bytes;
  outcome.ContinuedFrom = result.ContinuedFrom;
  outcome.ReplyCode = result.ReplyCode;
  outcome.Text = result.ReplyCode ? IntToStr(result.ReplyCode) + " " + result.ReplyText : "";
  outcome.File = std::move(file);
  return outcome;
}

namespace {

// An FTP refusal's text is the reply without its code; the refusal as it came has both. Over
// SFTP the text already says what was refused and with which status.
std::string RefusalAsItCame(const EProtocolError& e) {
  const std::string code = IntToStr(e.Code);
  if (e.Protocol != "FTP" || e.Code < 100 || e.Message().starts_with(code)) return e.Message();
  return code + " " + e.Message();
}

}  // namespace

TTransferOutcome FailedOutcome(const TRemoteClient& client, bool stopped, std::string file) {
  TTransferOutcome outcome;
  outcome.File = std::move(file);
  outcome.Text = CurrentErrorMessage();
  try {
    throw;
  } catch (const EProtocolError& e) {
    outcome.Protocol = e.Protocol;
    outcome.ReplyCode = e.Code;
    // Code 0 is an abort this side decided (a stop, a forced end), no answer of the server.
    if (e.Code != 0) {
      outcome.Text = RefusalAsItCame(e);
      outcome.End = client.RefusedAsMissing() ? TTransferEnd::Missing : TTransferEnd::Refused;
    } else {
      outcome.End = stopped ? TTransferEnd::Stopped : TTransferEnd::ConnectionLost;
    }
  } catch (const ELimitExceeded&) {
    outcome.End = TTransferEnd::LimitPassed;
  } catch (const ETCPIPTimeout&) {
    outcome.End = TTransferEnd::LimitPassed;
  } catch (const ETcpIpError&) {
    outcome.End = stopped ? TTransferEnd::Stopped : TTransferEnd::ConnectionLost;
  } catch (const EFileError&) {
    outcome.End = TTransferEnd::LocalFile;
  } catch (...) {
    outcome.End = stopped ? TTransferEnd::Stopped : TTransferEnd::LocalFile;
  }
  return outcome;
}

TTransferOutcome LocalFileOutcome(std::string file, std::string error) {
  TTransferOutcome outcome;
  outcome.End = TTransferEnd::LocalFile;
  outcome.File = std::move(file);
  outcome.Text = std::move(error);
  return outcome;
}
