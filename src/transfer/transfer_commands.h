#pragma once

class TCommandHandlers;
class TFtpTransfers;

// Kinds 1 (download), 2 (upload), 13 (batch upload), 14 (remote delete) and 15 (batch
// download) run through transfers.
void RegisterTransferCommands(TCommandHandlers& handlers, TFtpTransfers& transfers);
