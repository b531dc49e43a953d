#include "transfer/batch_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pending_file.h"
#include "util/text.h"

namespace {

constexpr const char* kMagic = "TRANZO-BATCH-JOURNAL 2";
constexpr const char* kLegacyMagic = "TRANZO-BATCH-JOURNAL 1";

// An entry's bytes beside its line: the size (at most 20 characters), the time (at most 19),
// two blanks and the line end.
constexpr std::size_t kEntryOverhead = 42;
// The longest name a record in the program folder gets; a longer list path is shortened.
constexpr std::size_t kFolderRecordName = 200;

bool Present(const std::string& name) {
  struct stat st {};
  return ::lstat(NativePath(name).c_str(), &st) == 0;
}

bool FolderWritable(const std::string& list) {
  const std::string native = NativePath(list);
  const auto slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  return ::access(folder.c_str(), W_OK) == 0;
}

// The record of a list whose folder does not take it, in the program folder under a name made
// of the list's path ("/srv/ro/orders.lst" gives "%2Fsrv%2Fro%2Forders.lst.journal"), so that
// lists of the same name in different folders keep apart.
std::string ProgramFolderRecord(const std::string& list) {
  std::string name;
  for (char c : NativePath(list)) {
    if (c == '/' || c == '%')
      name += c == '/' ? "%2F" : "%25";
    else
      name += c;
  }
  if (name.size() > kFolderRecordName)
    name = TBatchJournal::LegacyChecksum(name) + "-" + name.substr(name.size() - kFolderRecordName);
  return ProgramFolder() + "/" + name + ".journal";
}

// The whole text must be a number: "12x", an empty text and a value too large for long long all
// give the fallback, which callers choose outside their valid range.
long long NumberOr(const std::string& text, long long fallback) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

EJournalError Damaged(const std::string& name) {
  return EJournalError("Záznam dávky " + name + " je poškozený.");
}

// "<size> <modified ns> <line>": the line last, as it may hold blanks.
TBatchJournal::TEntry ParseEntry(const std::string& text, const std::string& name) {
  // Only the first two blanks separate fields: "1200 5000000020 my file.txt;/in/a.txt;" keeps the
  // blank in "my file.txt".
  const auto first = text.find(' ');
  const auto second = first == std::string::npos ? first : text.find(' ', first + 1);
  if (second == std::string::npos) throw Damaged(name);
  TBatchJournal::TEntry entry;
  // The fallback is -2 because -1 is a valid size, written when the local file did not exist.
  entry.File.Size = NumberOr(text.substr(0, first), -2);
  entry.File.ModifiedNs = NumberOr(text.substr(first + 1, second - first - 1), -1);
  if (entry.File.Size < -1 || entry.File.ModifiedNs < 0) throw Damaged(name);
  entry.Line = text.substr(second + 1);
  return entry;
}

// "rewrite", "done" and "list" lines, then one line number per done line.
TBatchJournal::TState ParseLegacy(const std::vector<std::string>& lines, const std::string& name) {
  if (lines.size() < 5 || !lines[2].starts_with("rewrite ") || !lines[3].starts_with("done ") ||
      !lines[4].starts_with("list "))
    throw Damaged(name);
  TBatchJournal::TState state;
  state.Legacy = true;
  state.Upload = lines[1] == "upload";
  state.RewriteList = lines[2] == "rewrite 1";
  state.DoneFile = lines[3].substr(5);
  state.LegacyListSum = lines[4].substr(5);
  // Here the done lines are bare indexes into the list, so one that is negative or no number
  // condemns the whole record.
  for (std::size_t i = 5; i < lines.size(); ++i) {
    const long long index = NumberOr(lines[i], -1);
    if (index < 0) throw Damaged(name);
    state.LegacyDoneLines.push_back(static_cast<std::size_t>(index));
  }
  return state;
}

}  // namespace

// Where a record of the list already is (beside it first); else beside the list when its folder
// takes one, else in the program folder: a list in a folder the program may only read still
// runs (its rewriting fails later, with its own message, when it was asked for).
TBatchJournal::TBatchJournal(const std::string& list)
    : name_(list + ".journal"), mode_(PermissionBitsOf(list)) {
  if (Present(name_)) return;
  const std::string inProgramFolder = ProgramFolderRecord(list);
  if (Present(inProgramFolder) || !FolderWritable(list)) name_ = inProgramFolder;
}

bool TBatchJournal::Exists() const {
  return FileExists(name_);
}

TBatchJournal::TFileMark TBatchJournal::MarkOf(const std::string& file) {
  struct stat st {};
  // Any failure of stat, not just a missing file, gives the default mark, size -1 and time 0,
  // which ParseEntry accepts. Otherwise seconds and nanoseconds are joined: 5 s and 20 ns become
  // 5000000020.
  if (::stat(NativePath(file).c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

TBatchJournal::TState TBatchJournal::Read() const {
  const std::string bytes = ReadFileBytes(name_);
  // Only whole lines count: the last entry may have been cut short by the crash.
  std::vector<std::string> lines;
  std::string::size_type from = 0;
  for (auto end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', from)) {
    lines.push_back(bytes.substr(from, end - from));
    from = end + 1;
  }
  if (!lines.empty() && lines[0] == kLegacyMagic) return ParseLegacy(lines, name_);
  TState state;
  // All four header lines must be whole. A record with nothing after them is valid: no line was
  // done yet.
  if (lines.size() < 4 || lines[0] != kMagic || !lines[2].starts_with("rewrite ") ||
      !lines[3].starts_with("done "))
    throw Damaged(name_);
  state.Upload = lines[1] == "upload";
  state.RewriteList = lines[2] == "rewrite 1";
  state.DoneFile = lines[3].substr(5);
  for (std::size_t i = 4; i < lines.size(); ++i)
    state.Entries.push_back(ParseEntry(lines[i], name_));
  return state;
}

void TBatchJournal::Start(bool upload, bool rewriteList, const std::string& doneFile,
                          const std::vector<std::string>& lines) {
  std::string header = std::string(kMagic) + "\n" + (upload ? "upload" : "download") + "\n" +
                       "rewrite " + (rewriteList ? "1" : "0") + "\n" + "done " + doneFile + "\n";
  std::size_t room = header.size();
  for (const std::string& line : lines) room += line.size() + kEntryOverhead;
  try {
    // The record's lines are the list's: no more readable than it. Its room is taken now, so
    // that a full disk stops the batch before its first line, not after a line was sent.
    TPendingFile file(name_);
    file.AllowedMode = mode_;
    file.Reserve(room);
    file.Append(header.data(), header.size());
    file.Commit();
  } catch (const EFileError& e) {
    throw EJournalError("Nelze založit záznam dávky " + name_ + ": " + e.Message());
  }
}

void TBatchJournal::LineDone(const std::string& line, const std::string& localFile, bool durable) {
  const TFileMark mark = MarkOf(localFile);
  // The line feed comes last and completes the entry; until it is in the file, Read leaves the
  // entry out. The mark is taken now, so the local file must still be in place when this is
  // called.
  const std::string entry =
      std::to_string(mark.Size) + " " + std::to_string(mark.ModifiedNs) + " " + line + "\n";
  const int fd = OpenForWriting(NativePath(name_), O_WRONLY | O_APPEND | O_CLOEXEC);
  // The result is settled before the close, so the descriptor is released on failure too; fsync
  // runs only for a durable entry that was fully written.
  const bool ok =
      fd >= 0 && WriteAll(fd, entry.data(), entry.size()) && (!durable || ::fsync(fd) == 0);
  if (fd >= 0) ::close(fd);
  if (!ok) throw EJournalError("Nelze zapsat do záznamu dávky " + name_ + ".");
}

std::string TBatchJournal::LegacyChecksum(const std::string& bytes) {
  // FNV-1a, as the first version wrote it.
  std::uint64_t h = 14695981039346656037ull;
  // The bytes must be unsigned: a negative char would be sign-extended and change the upper bits
  // of h. The multiplication wraps modulo 2^64 as the hash requires.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Sixteen hex digits, zero-padded, and the closing null.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

void TBatchJournal::Remove() {
  DeleteFile(name_);
}
