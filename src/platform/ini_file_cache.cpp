/*
 * Answers reads of INI files from a process-wide map of parsed contents, keyed by native path.
 * Each request looks at the file first and shares the kept content when the facts match; otherwise
 * it reads and parses the file outside the lock and keeps the result if it is small and old
 * enough. Contents are constant once shared, so an entry can be replaced or erased while readers
 * still use the old one. Code that replaces a file calls ForgetIniContent afterwards.
 */
#include "platform/ini_file_cache.h"

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/files.h"

namespace {

// Atomic because it is counted up outside the cache lock.
std::atomic<long long> diskReads{0};

// The change time shows an edit whose modification time was set back; the inode shows a
// replacement by rename.
struct TFileFacts {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const TFileFacts& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

TFileFacts FactsOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct TCachedIni {
  TFileFacts facts;
  std::shared_ptr<const TIniContent> content;
};

// The batch connections read settings from threads of their own.
std::mutex& CacheLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, TCachedIni>& Cache() {
  static std::map<std::string, TCachedIni> cache;
  return cache;
}

std::shared_ptr<const TIniContent> Parsed(std::string bytes) {
  auto content = std::make_shared<TIniContent>();
  // Parsing comes before the move, which leaves bytes without a dependable value.
  content->sections = ParseIni(bytes);
  content->bytes = std::move(bytes);
  return content;
}

bool OldEnough(const timespec& modified, const timespec& readAt) {
  // Whole seconds, strictly compared: a file modified at second 100 is not kept when read at 102,
  // but is at 103.
  return modified.tv_sec + kUntrustedAgeSeconds < readAt.tv_sec;
}

// The caller holds CacheLock. When the map is full, a new path pushes out the first one in path
// order, not the oldest; a path already there pushes out none.
void Keep(const std::string& nativePath, const TFileFacts& facts,
          const std::shared_ptr<const TIniContent>& content) {
  auto& cache = Cache();
  if (cache.size() >= kMaxCachedFiles && cache.find(nativePath) == cache.end())
    cache.erase(cache.begin());
  cache[nativePath] = {facts, content};
}

}  // namespace

std::shared_ptr<const TIniContent> IniContent(const std::string& nativePath) {
  static const auto missing = std::make_shared<const TIniContent>();
  timespec readAt{};
  // Taken before the look and the read, so a slow read cannot make a fresh file seem old enough.
  clock_gettime(CLOCK_REALTIME, &readAt);
  struct stat st;
  if (::stat(nativePath.c_str(), &st) != 0) return missing;  // a missing file reads as empty
  const TFileFacts facts = FactsOf(st);
  {
    // Held for the lookup only, so two threads may both read the same file; the later one's entry
    // stays.
    const std::lock_guard<std::mutex> hold(CacheLock());
    auto found = Cache().find(nativePath);
    if (found != Cache().end() && found->second.facts == facts) return found->second.content;
  }
  // A file changed between the look and the read is kept under the facts of before: the next
  // look sees newer ones and reads it again.
  auto content = Parsed(ReadFileBytes(nativePath));
  // A read that throws is not counted.
  ++diskReads;
  if (content->bytes.size() <= kMaxCachedBytes && OldEnough(st.st_mtim, readAt)) {
    const std::lock_guard<std::mutex> hold(CacheLock());
    Keep(nativePath, facts, content);
  }
  return content;
}

void ForgetIniContent(const std::string& nativePath) {
  const std::lock_guard<std::mutex> hold(CacheLock());
  Cache().erase(nativePath);
}

long long IniDiskReads() {
  return diskReads;
}
