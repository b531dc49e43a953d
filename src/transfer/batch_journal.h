#pragma once

#include <string>
#include <vector>

#include "util/exception.h"

class EJournalError : public Exception {
 public:
  using Exception::Exception;
};

// The record a batch keeps beside its list file while it runs ("orders.lst.journal"; see the
// constructor): which
// lines are done, each written to the disk the moment its transfer completed. The list and
// done files are written only when the batch ends; a batch that never got there (the process
// died) is finished from the record at the start of the next batch on the same list, so that
// no done line is sent again and no source that SMAZAT=1 already deleted is looked for.
//
// A done line is recorded by its text and by the size and modification time its local file
// (an upload's source, a download's target) had then. The shop application may edit the list
// before the next run, so the record is matched to the list's lines by their text, not by
// their place; the file's size and time tell a line the shop added again for a new file of the
// same name from the line that was done.
class TBatchJournal {
 public:
  // What a local file was when its line was done; Size -1: there was no such file.
  struct TFileMark {
    long long Size = -1;
    long long ModifiedNs = 0;
    bool operator==(const TFileMark&) const = default;
  };
  struct TEntry {
    std::string Line;
    TFileMark File;
  };
  struct TState {
    bool Upload = true;
    bool RewriteList = false;
    std::string DoneFile;         // resolved; empty: none
    std::vector<TEntry> Entries;  // the done lines, in the order they completed
    // A record of the first version named its done lines by their places in the list, which
    // mean something only while the list is the one it read (LegacyListSum of its bytes).
    bool Legacy = false;
    std::string LegacyListSum;
    std::vector<std::size_t> LegacyDoneLines;
  };

  // list: the resolved list file. The record is kept beside it ("orders.lst.journal") when its
  // folder takes files, else in the program folder under a name made of the list's path.
  explicit TBatchJournal(const std::string& list);

  const std::string& Name() const { return name_; }
  bool Exists() const;
  // The record as on disk; a last entry cut short by a crash is left out. EJournalError for a
  // file that is no record of ours.
  TState Read() const;
  // Starts the record of a batch over lines (replacing any older one), durably, with the room
  // their entries need reserved; EJournalError with the cause when it cannot.
  void Start(bool upload, bool rewriteList, const std::string& doneFile,
             const std::vector<std::string>& lines);
  // Records line as done, with what the local file (a resolved name) is now; EJournalError when
  // it cannot. The entry is written at once, so it survives the process; durable also flushes
  // it to the disk, which a line must have before its source is deleted: only then can a power
  // cut not leave a deleted source with a line still waiting for it. Without the flush a power
  // cut can at worst send a line again.
  void LineDone(const std::string& line, const std::string& localFile, bool durable);
  void Remove();

  // The mark of a resolved name.
  static TFileMark MarkOf(const std::string& file);
  // The first version's fingerprint of a list's bytes.
  static std::string LegacyChecksum(const std::string& bytes);

 private:
  std::string name_;
  unsigned mode_;  // the list's permission bits
};
