#include "transfer/batch_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "util/text.h"

namespace {

constexpr const char* kMagic = "TRANZO-BATCH-JOURNAL 1";

}  // namespace

TBatchJournal::TBatchJournal(const std::string& list) : name_(list + ".journal") {}

bool TBatchJournal::Exists() const {
  return FileExists(name_);
}

std::string TBatchJournal::Checksum(const std::string& bytes) {
  // FNV-1a: enough to tell the list the batch read from the one it left behind.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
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
  TState state;
  if (lines.size() < 5 || lines[0] != kMagic || !lines[2].starts_with("rewrite ") ||
      !lines[3].starts_with("done ") || !lines[4].starts_with("list "))
    throw EJournalError("Záznam dávky " + name_ + " je poškozený.");
  state.Upload = lines[1] == "upload";
  state.RewriteList = lines[2] == "rewrite 1";
  state.DoneFile = lines[3].substr(5);
  state.ListSum = lines[4].substr(5);
  for (std::size_t i = 5; i < lines.size(); ++i) {
    const int index = StrToIntDef(lines[i], -1);
    if (index < 0) throw EJournalError("Záznam dávky " + name_ + " je poškozený.");
    state.DoneLines.push_back(static_cast<std::size_t>(index));
  }
  return state;
}

void TBatchJournal::Start(bool upload, bool rewriteList, const std::string& doneFile,
                          const std::string& listBytes) {
  std::string header = std::string(kMagic) + "\n" + (upload ? "upload" : "download") + "\n" +
                       "rewrite " + (rewriteList ? "1" : "0") + "\n" + "done " + doneFile + "\n" +
                       "list " + Checksum(listBytes) + "\n";
  try {
    WriteFileAtomic(name_, header);
  } catch (const EFileError& e) {
    throw EJournalError("Nelze založit záznam dávky " + name_ + ": " + e.Message());
  }
}

void TBatchJournal::LineDone(std::size_t index, bool durable) {
  const std::string entry = std::to_string(index) + "\n";
  const int fd = OpenForWriting(NativePath(name_), O_WRONLY | O_APPEND | O_CLOEXEC);
  const bool ok =
      fd >= 0 && WriteAll(fd, entry.data(), entry.size()) && (!durable || ::fsync(fd) == 0);
  if (fd >= 0) ::close(fd);
  if (!ok) throw EJournalError("Nelze zapsat do záznamu dávky " + name_ + ".");
}

void TBatchJournal::Remove() {
  DeleteFile(name_);
}
