// A batch that ended before its end (the program was killed, the machine lost power) is
// finished from its journal at the next batch of the same list.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"
#include "transfer/batch_list.h"
#include "transfer/batch_transfer.h"
#include "transfer/transfer_session.h"
#include "util/text.h"

bool TBatchTransfer::FinishInterruptedBatch(const std::string& list) {
  TBatchJournal journal(list);
  if (!journal.Exists()) return true;
  try {
    const TBatchJournal::TState state = journal.Read();
    const std::vector<std::string> lines =
        FileExists(list) ? ReadListFile(list) : std::vector<std::string>();
    const std::vector<bool> done =
        state.Legacy ? LegacyDoneLines(state, list, lines) : MatchDoneLines(state, lines);
    const auto count = std::count(done.begin(), done.end(), true);
    if (count > 0) {
      bool all = true;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        all = all && done[i];
        // The batch may have died between recording a line and deleting its source.
        if (done[i] && state.Upload) {
          const TBatchLine fields = ParseUploadLine(lines[i]);
          if (fields.DeleteSource) DeleteFile(session_.Resolve(fields.Source));
        }
      }
      const bool result = state.Upload ? all : true;
      WriteOutcome(list, state.DoneFile, state.RewriteList, state.Upload, result, lines, done);
      session_.LogLine("Dávka podle souboru " + list +
                       " skončila předčasně; dokončena podle záznamu (hotových řádků: " +
                       IntToStr(static_cast<long long>(count)) + ").");
    }
    // Otherwise no done line is left in the list (the batch's end had rewritten it): nothing
    // is left to do.
    journal.Remove();
    return true;
  } catch (const std::exception& e) {
    batchCause_ =
        "Předčasně skončenou dávku podle souboru " + list + " nelze dokončit: " + e.what();
    session_.LogLine("Neúspěšně. " + batchCause_);
    return false;
  }
}

// A record left by the first version names its done lines by place: they are trusted while the
// list is still the one that record was made from, as that version did; a list edited since
// leaves them unknown, and the record goes as it went then.
std::vector<bool> TBatchTransfer::LegacyDoneLines(const TBatchJournal::TState& state,
                                                  const std::string& list,
                                                  const std::vector<std::string>& lines) {
  std::vector<bool> done(lines.size(), false);
  if (!FileExists(list) ||
      TBatchJournal::LegacyChecksum(ReadFileBytes(list)) != state.LegacyListSum)
    return done;
  for (std::size_t i : state.LegacyDoneLines)
    if (i < lines.size()) done[i] = true;
  return done;
}

// Each recorded line finishes the first list line of the same text not finished yet whose
// local file is still the one the batch left: an upload's source unchanged or gone (SMAZAT=1
// deleted it, or the shop did), a download's target unchanged. A line the shop wrote again
// for a new file of the same name is not done; a download whose file is gone is fetched again.
std::vector<bool> TBatchTransfer::MatchDoneLines(const TBatchJournal::TState& state,
                                                 const std::vector<std::string>& lines) {
  std::vector<bool> done(lines.size(), false);
  std::unordered_map<std::string_view, std::vector<std::size_t>> places;
  for (std::size_t i = 0; i < lines.size(); ++i) places[lines[i]].push_back(i);
  for (const TBatchJournal::TEntry& entry : state.Entries) {
    const auto found = places.find(entry.Line);
    if (found == places.end()) continue;
    for (std::size_t i : found->second) {
      if (done[i]) continue;
      const TBatchLine fields =
          state.Upload ? ParseUploadLine(lines[i]) : ParseDownloadLine(lines[i]);
      const TBatchJournal::TFileMark now =
          TBatchJournal::MarkOf(session_.Resolve(state.Upload ? fields.Source : fields.Target));
      const bool same = now == entry.File || (state.Upload && now.Size < 0);
      if (same) done[i] = true;
      break;
    }
  }
  return done;
}
