#include "transfer/transfer_commands.h"

#include "script/dispatcher.h"
#include "transfer/ftp_transfers.h"

void RegisterTransferCommands(TCommandHandlers& handlers, TFtpTransfers& transfers) {
  TFtpTransfers* t = &transfers;
  handlers.Register(pk_Download, [t](const TPrikaz& c, TCommandContext&) {
    t->DownloadFile(c.Strings[0], c.Strings[1], c.Flags[0], true);
    return TCommandOutcome::Done;
  });
  handlers.Register(pk_Upload, [t](const TPrikaz& c, TCommandContext&) {
    bool retry = false;
    t->UploadFile(c.Strings[0], c.Strings[1], c.Flags[0], true, retry);
    return retry ? TCommandOutcome::Retry : TCommandOutcome::Done;
  });
  // The list commands store "keep the list as it is"; the transfers take whether to rewrite it.
  handlers.Register(pk_BatchUpload, [t](const TPrikaz& c, TCommandContext&) {
    t->UploadByList(c.Strings[0], c.Strings[1], !c.Flags[0], c.Flags[1]);
    return TCommandOutcome::Done;
  });
  handlers.Register(pk_RemoteDelete, [t](const TPrikaz& c, TCommandContext&) {
    t->DeleteRemoteFile(c.Strings[1]);
    return TCommandOutcome::Done;
  });
  handlers.Register(pk_BatchDownload, [t](const TPrikaz& c, TCommandContext&) {
    t->DownloadByList(c.Strings[0], c.Strings[1], !c.Flags[0], c.Flags[1]);
    return TCommandOutcome::Done;
  });
}
