#pragma once

#include <string>
#include <vector>

#include "util/exception.h"

class EJournalError : public Exception {
 public:
  using Exception::Exception;
};

// The record a batch keeps beside its list file while it runs ("orders.lst.journal"): which
// lines are done, each written to the disk the moment its transfer completed. The list and
// done files are written only when the batch ends; a batch that never got there (the process
// died) is finished from the record at the start of the next batch on the same list, so that
// no done line is sent again and no source that SMAZAT=1 already deleted is looked for.
//
// The record names the list by a checksum of its bytes: once the ending batch has rewritten
// the list, the record no longer matches and has nothing left to do.
class TBatchJournal {
 public:
  struct TState {
    bool Upload = true;
    bool RewriteList = false;
    std::string DoneFile;                // resolved; empty: none
    std::string ListSum;                 // checksum of the list's bytes when the batch read it
    std::vector<std::size_t> DoneLines;  // indexes into the list, in the order they completed
  };

  // list: the resolved list file.
  explicit TBatchJournal(const std::string& list);

  const std::string& Name() const { return name_; }
  bool Exists() const;
  // The record as on disk; a last entry cut short by a crash is left out. EJournalError for a
  // file that is no record of ours.
  TState Read() const;
  // Starts the record of a batch over listBytes (replacing any older one), durably.
  void Start(bool upload, bool rewriteList, const std::string& doneFile,
             const std::string& listBytes);
  // Records line index as done; EJournalError when it cannot. The entry is written at once, so
  // it survives the process; durable also flushes it to the disk, which a line must have
  // before its source is deleted: only then can a power cut not leave a deleted source with a
  // line still waiting for it. Without the flush a power cut can at worst send a line again.
  void LineDone(std::size_t index, bool durable);
  void Remove();

  static std::string Checksum(const std::string& bytes);

 private:
  std::string name_;
};
