/*
 * Binds transfer command kinds to one transfers object. Each handler decodes its parameters from
 * the command, calls a single method and turns the bool into an outcome. The handlers hold a plain
 * pointer to that object, so it has to stay alive as long as they can be called.
 */
#include "transfer/transfer_commands.h"

#include "script/command_table.h"
#include "script/dispatcher.h"
#include "transfer/ftp_transfers.h"

void RegisterTransferCommands(TCommandHandlers& handlers, TFtpTransfers& transfers) {
  TFtpTransfers* t = &transfers;
  handlers.Register(pk_Download, [t](const TPrikaz& c, TCommandContext&) {
    const TFileParams p = TFileParams::From(c);
    return OutcomeOf(t->DownloadFile(p.Source, p.Target, p.Flag, true));
  });
  // UploadFile reports through retry as well as its result. Retry is looked at first, so a set
  // flag gives the Retry outcome whatever sent holds.
  handlers.Register(pk_Upload, [t](const TPrikaz& c, TCommandContext&) {
    const TFileParams p = TFileParams::From(c);
    bool retry = false;
    const bool sent = t->UploadFile(p.Source, p.Target, p.Flag, true, retry);
    return retry ? TCommandOutcome::Retry : OutcomeOf(sent);
  });
  handlers.Register(pk_BatchUpload, [t](const TPrikaz& c, TCommandContext&) {
    const TListParams p = TListParams::From(c);
    return OutcomeOf(t->UploadByList(p.ListFile, p.DoneFile, p.RewriteList, p.Encrypt));
  });
  handlers.Register(pk_RemoteDelete, [t](const TPrikaz& c, TCommandContext&) {
    return OutcomeOf(t->DeleteRemoteFile(TRemoteDeleteParams::From(c).Target));
  });
  handlers.Register(pk_BatchDownload, [t](const TPrikaz& c, TCommandContext&) {
    const TListParams p = TListParams::From(c);
    return OutcomeOf(t->DownloadByList(p.ListFile, p.DoneFile, p.RewriteList, p.Encrypt));
  });
}
