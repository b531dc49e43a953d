#pragma once

#include <string>

#include "net/remote_client.h"
#include "script/transfer_outcome.h"

// A transfer's outcome from what the client returned or raised.

// The transfer returned: the file moved.
TTransferOutcome MovedOutcome(const TFtpTransferResult& result, std::string file);

// Inside a handler of whatever the transfer raised: a refusal keeps the server's reply as it
// came ("550 Permission denied."), a missing file or folder is told by the client, a broken
// connection, a limit, a local file's error and a stop are told apart. stopped: the user asked
// the run to stop (the error is then the stop's).
TTransferOutcome FailedOutcome(const TRemoteClient& client, bool stopped, std::string file);

// A local file that could not be read, written, encrypted or decrypted, with why.
TTransferOutcome LocalFileOutcome(std::string file, std::string error);
