// The file operations of the SFTP client: transfers with many requests in flight, and the
// single requests (stat, remove, mkdir).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "net/memory_stream.h"
#include "net/sftp_client.h"
#include "net/sftp_status.h"
#include "platform/files.h"
#include "platform/pending_file.h"

namespace {

// Requests in flight at most, as OpenSSH's own client keeps them going.
constexpr std::size_t kMaxRequests = 64;
// Answers in a row to a read that bring no byte and do not say the file ended. A server that
// has the bytes sends some at once; one that answers only with nothing would be asked again
// for ever.
constexpr int kMaxEmptyReads = 1000;

// The transfer commands count with TFtpProgress; the figures are the same.
class TFtpProgressRelay : public TSftpProgress {
 public:
  // progress may be null: both callbacks below test it, so a transfer without a listener still
  // goes through the relay.
  explicit TFtpProgressRelay(TFtpProgress* progress) : progress_(progress) {}
  void Starting(std::uint64_t size) override {
    if (progress_) progress_->TransferStarting(static_cast<long long>(size));
  }
  // The running total is dropped because BlockMoved takes the size of the one block only.
  void Moved(std::uint64_t block, std::uint64_t) override {
    if (progress_) progress_->BlockMoved(static_cast<int>(block));
  }

 private:
  // Not owned. The relay lives on the stack of the transfer that uses it, so the listener has to
  // outlast that call only.
  TFtpProgress* progress_;
};

// A read request on its way, and what answered it.
struct TRead {
  std::uint32_t Id = 0;
  // Counted from the start of the remote file, also when the transfer resumes further on.
  std::uint64_t Offset = 0;
  // What was asked for, not what came: it is the figure added to and taken off the bytes in
  // flight, and a shorter answer is recognised by it.
  std::uint32_t Length = 0;
  // Set by an answer of either kind, data or end of file. The entry then waits in the queue until
  // everything before it in the file has been used.
  bool Answered = false;
  bool AtEnd = false;  // the server said the file ends before Offset
  std::string Data;
};

// A write request on its way.
struct TWrite {
  std::uint32_t Id = 0;
  // Added to the bytes sent only when the server confirms the write, because a status reply does
  // not repeat the length.
  std::uint32_t Length = 0;
};

// Finds the request a reply belongs to, since the server may answer in another order than it was
// asked. It gives end() when no request in flight has that id, which callers must test before
// using the iterator. A linear search is enough for at most kMaxRequests entries.
template <class Request>
typename std::deque<Request>::iterator Find(std::deque<Request>& requests, std::uint32_t id) {
  return std::find_if(requests.begin(), requests.end(),
                      [id](const Request& r) { return r.Id == id; });
}

}  // namespace

// Where an upload's bytes come from: an open file read from its position on, or bytes in memory.
struct TSftpClient::TSource {
  // Appears in error messages only: the local path, or the remote one when the bytes are in
  // memory.
  std::string Name;
  // The size of the whole source, not of the part still to be sent. Send compares it with where
  // the transfer ended.
  std::uint64_t Size = 0;
  // Works as POSIX read does: the count of bytes, 0 at the end, negative on failure. It must
  // already stand at the offset given to Send, which does no seeking itself.
  std::function<ssize_t(char*, std::size_t)> Read;
};

// With a limit, about four tenths of a second's worth of data is under way. The budget is never
// below 1, because the transfer loops ask for more only while the bytes in flight are below it:
// with 0 they would send no request and end at once.
std::size_t TSftpClient::InFlightBudget() const {
  // RateBlock is what the rate lets pass in a tenth of a second.
  return RateLimit ? std::max<std::size_t>(4 * RateBlock(kSftpInFlightBytes), 1)
                   : kSftpInFlightBytes;
}

// Runs after each block. The listener and the message pump come before the test of Konec, so a
// stop requested in either takes effect at this block and not at the next one. The connection is
// dropped before the throw because other requests of the transfer may still await answers.
void TSftpClient::ReportProgress(TSftpProgress* progress, std::uint64_t block,
                                 std::uint64_t total) {
  if (progress) progress->Moved(block, total);
  ProcessMessages();
  if (Konec) {
    Drop();
    throw EProtocolError("SFTP", 0, "Přerušeno uživatelem");
  }
}

std::string TSftpClient::Open(const std::string& path, std::uint32_t flags,
                              const std::string& doing) {
  Trace("OPEN " + path, 0);
  // The id is kept in a variable because it goes into the request and also tells Call which reply
  // to wait for. The other requests here do the same.
  const std::uint32_t id = NextId();
  TSftpRequest open(TSftpType::Open, id);
  open.Text(path).U32(flags);
  // An open request has an attributes field even when nothing is set, so one of the two branches
  // must fill it. The mode matters only for a file the server creates.
  if (flags & kSftpOpenCreate)
    open.Permissions(0644);
  else
    open.NoAttrs();
  const TSftpReply reply = Call(open, id, "otevření souboru");
  if (reply.Type != TSftpType::Handle) RaiseUnexpected(reply, doing);
  return reply.Handle;
}

void TSftpClient::Close(const std::string& handle, const std::string& doing) {
  // The server answers the close of a written file with the outcome of its last writes.
  const std::uint32_t id = NextId();
  // Hence a refusal here fails the whole transfer, even though each block was confirmed before.
  ExpectOk(Call(TSftpRequest(TSftpType::Close, id).Text(handle), id, "zavření souboru"), doing);
}

// ---------------------------------------------------------------------------------------------
// Downloads

std::uint64_t TSftpClient::Download(const std::string& remotePath, TPendingFile& sink,
                                    TSftpProgress* progress, std::uint64_t from) {
  // No bound of the caller's applies here, so the size the server announces, or the download limit
  // without one, is what stops the transfer.
  return Receive(
      remotePath, [&](const char* data, std::size_t n) { sink.Append(data, n); }, progress, from,
      kNoBound);
}

TFtpTransferResult TSftpClient::Download(const std::string& remotePath, TMemoryStream& sink,
                                         TFtpProgress* progress, long long maxBytes,
                                         TFtpResumable* resumable, const TNextTransferQuery&) {
  if (remotePath.empty()) return {};
  if (!resumable) sink.Clear();
  TFtpProgressRelay relay(progress);
  const std::uint64_t got = Receive(
      remotePath, [&](const char* data, std::size_t n) { sink.Write(data, n); }, &relay, 0,
      maxBytes, resumable);
  TFtpTransferResult result;
  result.Bytes = static_cast<long long>(got);
  result.ContinuedFrom = static_cast<long long>(sink.Size()) - result.Bytes;
  return result;
}

void TSftpClient::DropHeldQuietly(TFtpResumable& resumable) {
  try {
    resumable.DropHeld();
  } catch (const std::exception&) {
    // The file is removed all the same when its download gives up on it.
  }
}

std::string TSftpClient::FileStamp(const std::string& remotePath, bool described,
                                   std::uint64_t size, unsigned long mtime) const {
  if (!described) return {};
  return "sftp " + Peer.Hostname + ":" + std::to_string(Peer.ConnectPort) + " " +
         Credentials.Username + " " + remotePath + " " + std::to_string(size) + " " +
         std::to_string(mtime);
}

std::uint64_t TSftpClient::Receive(const std::string& remotePath,
                                   const std::function<void(const char*, std::size_t)>& write,
                                   TSftpProgress* progress, std::uint64_t from, long long maxBytes,
                                   TFtpResumable* resumable) {
  const std::string doing = "Soubor " + remotePath + " nelze stáhnout";
  Konec = false;
  EnsureLoggedIn();
  const std::string handle = Open(remotePath, kSftpOpenRead, doing);
  std::uint64_t got = 0;
  try {
    const std::uint32_t statId = NextId();
    const TSftpReply stat =
        Call(TSftpRequest(TSftpType::Fstat, statId).Text(handle), statId, "zjištění velikosti");
    if (stat.Type != TSftpType::Attrs) RaiseUnexpected(stat, doing);
    const TSftpAttrs& attrs = stat.Attrs;
    const bool announced = attrs.HasSize;
    const std::uint64_t size =
        announced ? attrs.Size : static_cast<std::uint64_t>(Limits.DownloadBytes);
    std::uint64_t bound = size;
    std::string boundReason = announced ? "kolik ohlásil" : "limit DownloadMiB";
    if (maxBytes != kNoBound && static_cast<std::uint64_t>(maxBytes) < bound) {
      bound = static_cast<std::uint64_t>(maxBytes);
      boundReason = "kolik smí mít tento soubor";
    }
    if (resumable)
      from = static_cast<std::uint64_t>(
          resumable->HeldOf(FileStamp(remotePath, announced && attrs.HasTimes, size, attrs.Mtime),
                            static_cast<long long>(size)));
    if (from > size)
      throw ETcpIpError(doing + ": na serveru má " + std::to_string(size) +
                        " bajtů, méně než již stažená část (" + std::to_string(from) + " bajtů)");
    if (progress) progress->Starting(announced ? size : 0);

    // Requests go out up to the bound, and one byte past it asks whether the file goes on.
    std::deque<TRead> reads;
    std::size_t inFlight = 0;
    std::uint64_t askAt = from;
    std::uint64_t askEnd = bound + 1;
    bool atEnd = false;
    int emptyReads = 0;
    const auto ask = [&](std::uint64_t offset, std::uint32_t length, bool first) {
      TRead read;
      read.Id = NextId();
      read.Offset = offset;
      read.Length = length;
      Queue(TSftpRequest(TSftpType::Read, read.Id).Text(handle).U64(offset).U32(length));
      inFlight += length;
      if (first)
        reads.push_front(std::move(read));
      else
        reads.push_back(std::move(read));
    };
    for (;;) {
      while (!atEnd && askAt < askEnd && reads.size() < kMaxRequests &&
             inFlight < InFlightBudget()) {
        const auto length = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(RateBlock(readBlock_), askEnd - askAt));
        ask(askAt, length, false);
        askAt += length;
      }
      if (reads.empty()) break;
      TSftpReply reply = AwaitReply("čtení dat");
      const auto read = Find(reads, reply.Id);
      if (read == reads.end()) RaiseUnexpected(reply, doing);  // an answer to no request
      if (reply.Type == TSftpType::Data && reply.Data.size() <= read->Length) {
        read->Data = std::move(reply.Data);
      } else if (reply.Type == TSftpType::Status && reply.Status == kSftpEof) {
        read->AtEnd = true;
      } else {
        RaiseUnexpected(reply, doing);
      }
      read->Answered = true;
      // The answers are used in the order of the file; later ones wait for the earlier.
      while (!reads.empty() && reads.front().Answered) {
        TRead done = std::move(reads.front());
        reads.pop_front();
        inFlight -= done.Length;
        if (atEnd) continue;  // answers to requests past the end, drained
        if (done.AtEnd) {
          atEnd = true;
          continue;
        }
        const std::size_t n = done.Data.size();
        emptyReads = n == 0 ? emptyReads + 1 : 0;
        if (emptyReads > kMaxEmptyReads)
          throw ELimitExceeded(doing + ": server odpověděl " + std::to_string(kMaxEmptyReads) +
                               "krát za sebou na čtení bez jediného bajtu; přenos se ukončuje.");
        if (from + got + n > bound)
          throw ELimitExceeded(doing + ": server posílá víc než " + std::to_string(bound) +
                               " bajtů, " + boundReason + "; přenos se ukončuje.");
        write(done.Data.data(), n);
        got += n;
        // A short answer: the rest of its range is asked for before anything after it.
        if (n < done.Length)
          ask(done.Offset + n, static_cast<std::uint32_t>(done.Length - n), true);
        KeepToTheRate(static_cast<long long>(n));
        if (n > 0) ReportProgress(progress, n, from + got);
      }
    }
    if (announced && got != size - from)
      throw ETcpIpError(doing + ": server poslal jen " + std::to_string(from + got) + " z " +
                        std::to_string(size) + " ohlášených bajtů");
  } catch (const EFileError&) {
    // The file does not take the data (a full disk): what it did take is not kept for later,
    // it needs the room.
    Drop();
    if (resumable) DropHeldQuietly(*resumable);
    throw;
  } catch (...) {
    // Read requests may still be on their way: this channel cannot be trusted any more.
    Drop();
    throw;
  }
  Close(handle, doing);
  return got;
}

// ---------------------------------------------------------------------------------------------
// Uploads

std::uint64_t TSftpClient::Upload(const std::string& localPath, const std::string& remotePath,
                                  TSftpProgress* progress, std::uint64_t from) {
  // The descriptor belongs to this call: it is closed on both ways out below, after Send has
  // finished with it.
  const int fd = open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFileError("Cannot open file " + localPath);
  struct stat info {};
  fstat(fd, &info);
  TSource source{localPath, static_cast<std::uint64_t>(info.st_size),
                 [fd](char* buffer, std::size_t size) { return read(fd, buffer, size); }};
  try {
    // The size is compared explicitly because lseek past the end of a file succeeds. An offset
    // equal to the size passes and sends nothing.
    if (from > source.Size || lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0)
      throw EFileError("Soubor " + localPath + " je kratší než již odeslaná část");
    const std::uint64_t sent = Send(source, remotePath, progress, from);
    close(fd);
    return sent;
  } catch (...) {
    close(fd);
    throw;
  }
}

TFtpTransferResult TSftpClient::Upload(TMemoryStream& source, const std::string& remotePath,
                                       TFtpProgress* progress, TUploadStart start,
                                       TUploadCheck check) {
  // A stream backed by a file has its content in the file and not in memory, so its size is the
  // expected one.
  const auto size = static_cast<std::uint64_t>(source.FileDescriptor() >= 0 ? source.ExpectedSize()
                                                                            : source.Size());
  // After a broken attempt the server may hold the beginning of the file: the rest follows it.
  std::uint64_t offset = 0;
  // Length alone decides. Of 1000 bytes with 400 on the server, the last 600 are sent from offset
  // 400; with 1000 or more there, the offset stays 0 and the file is replaced. Exists comes first
  // because Size throws for a missing file.
  if (start == TUploadStart::ContinueBroken && Exists(remotePath)) {
    const std::uint64_t held = Size(remotePath);
    if (held < size) offset = held;
  }
  TSource from;
  const int fd = source.FileDescriptor();
  if (fd >= 0) {
    // A loaded file is sent from its open file, never read in whole.
    from.Name = source.FilePath();
    from.Size = source.ExpectedSize();
    // The source has to stand at the same offset the writes start at, here as well as in the
    // memory branch, or the wrong bytes would be stored there.
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
      throw EFileError("Cannot read file " + from.Name);
    from.Read = [fd](char* buffer, std::size_t size) { return read(fd, buffer, size); };
  } else {
    from.Name = remotePath;
    from.Size = source.Size();
    source.SetPosition(static_cast<std::size_t>(offset));
    // Holds the stream by reference, which is enough because Send calls it only before returning.
    from.Read = [&source](char* buffer, std::size_t size) {
      return static_cast<ssize_t>(source.Read(buffer, size));
    };
  }
  TFtpProgressRelay relay(progress);
  const std::uint64_t sent = Send(from, remotePath, &relay, offset);
  TFtpTransferResult result;
  result.Bytes = static_cast<long long>(sent);
  result.ContinuedFrom = static_cast<long long>(offset);
  // Comes after Send, which has closed the handle, so all writes are finished when the server is
  // asked.
  if (check == TUploadCheck::StoredSize) CheckStoredSize(remotePath, static_cast<long long>(size));
  return result;
}

// An EProtocolError from Size, whether a refusal or a reply without a size, ends the check with no
// verdict. Only a size that was told and differs fails the upload.
void TSftpClient::CheckStoredSize(const std::string& remotePath, long long size) {
  std::uint64_t stored = 0;
  try {
    stored = Size(remotePath);
  } catch (const EProtocolError&) {
    return;  // a server that tells no size is believed
  }
  if (static_cast<long long>(stored) != size)
    throw EProtocolError("SFTP", 0,
                         "Soubor na serveru má po odeslání " + std::to_string(stored) +
                             " bajtů místo " + std::to_string(size));
}

// Keeps a window of write requests open and counts a block as sent once its status arrives. The
// confirmations may come in any order, as each write carries its own offset.
std::uint64_t TSftpClient::Send(TSource& source, const std::string& remotePath,
                                TSftpProgress* progress, std::uint64_t from) {
  const std::string doing = "Soubor " + remotePath + " nelze odeslat";
  Konec = false;
  EnsureLoggedIn();
  // Truncation only for a transfer from the start: when continuing, it would delete the very bytes
  // the rest is to follow.
  const std::uint32_t flags =
      kSftpOpenWrite | kSftpOpenCreate | (from == 0 ? kSftpOpenTruncate : 0);
  const std::string handle = Open(remotePath, flags, doing);
  std::uint64_t sent = 0;
  // offset runs ahead with what is queued, sent follows with what is confirmed. At each turn of
  // the outer loop offset equals from + sent + inFlight.
  std::uint64_t offset = from;
  try {
    if (progress) progress->Starting(source.Size);
    std::deque<TWrite> writes;
    std::size_t inFlight = 0;
    std::string block(writeBlock_, '\0');
    bool atEnd = false;
    for (;;) {
      while (!atEnd && writes.size() < kMaxRequests && inFlight < InFlightBudget()) {
        const std::size_t want = RateBlock(block.size());
        std::size_t have = 0;
        // A read may return less than asked before the end of the source, so the block is filled
        // until it is full or a read gives 0. Otherwise the test below would take a short read for
        // the end.
        while (have < want) {
          const ssize_t r = source.Read(block.data() + have, want - have);
          if (r < 0) throw EFileError("Cannot read file " + source.Name);
          if (r == 0) break;
          have += static_cast<std::size_t>(r);
        }
        // A block not filled means the end. With blocks of 32768, a source of 70000 goes out as
        // 32768, 32768 and 4464. One of 65536 ends with a third round that reads nothing and sends
        // no empty write.
        atEnd = have < want;
        if (have == 0) break;
        const TWrite write{NextId(), static_cast<std::uint32_t>(have)};
        // The head already announces the length of the data, so the two Queue calls belong
        // together: anything queued between them would be taken by the server as file content.
        Queue(TSftpRequest::WriteHead(write.Id, handle, offset, write.Length));
        // Passes a copy of the filled part, so block can be refilled while these bytes still wait
        // to leave.
        Queue(block.substr(0, have));
        writes.push_back(write);
        offset += have;
        inFlight += have;
        // The line is paid as the bytes leave, so that a limit holds from the first block on.
        KeepToTheRate(static_cast<long long>(have));
      }
      if (writes.empty()) break;
      const TSftpReply reply = AwaitReply("zápis dat");
      const auto write = Find(writes, reply.Id);
      ExpectOk(reply, doing);
      if (write == writes.end()) RaiseStatus(kSftpBadMessage, doing);
      // Copied first, since erase invalidates the iterator.
      const std::uint32_t length = write->Length;
      writes.erase(write);
      inFlight -= length;
      sent += length;
      ReportProgress(progress, length, from + sent);
    }
  } catch (...) {
    // Confirmations of other writes may still be on their way and would meet the next operation. A
    // failed read of the local source ends the connection for the same reason.
    Drop();
    throw;
  }
  Close(handle, doing);
  // Catches a source that grew or shrank while it was read: with 1000 bytes expected and 900 read,
  // the upload fails. The remote file is closed by then and keeps what was sent, and the
  // connection stays.
  if (from + sent != source.Size)
    throw EFileError("Soubor " + source.Name + " se během odesílání změnil z " +
                     std::to_string(source.Size) + " na " + std::to_string(from + sent) + " bajtů");
  return sent;
}

// ---------------------------------------------------------------------------------------------
// Single requests

void TSftpClient::Noop() {
  // Asks for the attributes of the starting folder, a request that changes nothing on the server.
  // The answer is ignored; the exchange itself counts, and it logs in first when there is no
  // connection.
  Exists(".");
}

bool TSftpClient::RefusedAsMissing() const {
  return SftpStatusIsMissing(lastStatus_);
}

// The protocol's remove request is for files; folders have a request of their own.
void TSftpClient::Delete(const std::string& remotePath) {
  EnsureLoggedIn();
  Trace("REMOVE " + remotePath, 0);
  const std::uint32_t id = NextId();
  ExpectOk(Call(TSftpRequest(TSftpType::Remove, id).Text(remotePath), id, "smazání souboru"),
           "Soubor " + remotePath + " nelze smazat");
}

// Creates one level only, and the server refuses when the folder exists. MakeDirPath therefore
// goes from the top down and asks before each step. The server may narrow the mode 0755 by its own
// mask.
void TSftpClient::MakeDir(const std::string& remotePath) {
  EnsureLoggedIn();
  Trace("MKDIR " + remotePath, 0);
  const std::uint32_t id = NextId();
  ExpectOk(Call(TSftpRequest(TSftpType::Mkdir, id).Text(remotePath).Permissions(0755), id,
                "vytvoření složky"),
           "Složku " + remotePath + " nelze vytvořit");
}

void TSftpClient::MakeDirPath(const std::string& remotePath) {
  std::string path = remotePath;
  for (char& c : path)
    if (c == '\\') c = '/';
  // Starts at 1 so that a leading slash is not taken for a folder: "/a/b" gives "/a" and then
  // "/a/b".
  std::size_t end = path.find('/', 1);
  for (;;) {
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && folder != "/" && !Exists(folder)) MakeDir(folder);
    // Ends after the full path, or at a trailing slash: "a/b/" gives "a" and "a/b" and no third
    // step.
    if (end == std::string::npos || end + 1 >= path.size()) break;
    end = path.find('/', end + 1);
  }
}

// Has three outcomes: true with the attributes, false for a missing file with attrs left
// untouched, and an exception for any other reply. A denied access thus does not pass for a
// missing file.
bool TSftpClient::Stat(const std::string& remotePath, TSftpAttrs* attrs, const std::string& doing) {
  EnsureLoggedIn();
  Trace("STAT " + remotePath, 0);
  const std::uint32_t id = NextId();
  const TSftpReply reply =
      Call(TSftpRequest(TSftpType::Stat, id).Text(remotePath), id, "zjištění velikosti");
  if (reply.Type != TSftpType::Attrs) {
    if (reply.Type == TSftpType::Status && SftpStatusIsMissing(static_cast<int>(reply.Status))) {
      return false;
    }
    RaiseUnexpected(reply, doing);
  }
  if (attrs) *attrs = reply.Attrs;
  return true;
}

// Turns both a missing file and a reply without a size into exceptions, so a returned 0 means a
// file that is really empty.
std::uint64_t TSftpClient::Size(const std::string& remotePath) {
  const std::string doing = "Velikost souboru " + remotePath + " nelze zjistit";
  TSftpAttrs attrs;
  if (!Stat(remotePath, &attrs, doing))
    throw EProtocolError("SFTP", kSftpNoSuchFile, doing + ": " + SftpStatusText(kSftpNoSuchFile));
  if (!attrs.HasSize) throw EProtocolError("SFTP", kSftpFailure, doing + ": server ji neuvedl");
  return attrs.Size;
}

// Passes null because only the outcome counts, not the attributes.
bool TSftpClient::Exists(const std::string& remotePath) {
  return Stat(remotePath, nullptr, "Nelze zjistit, zda na serveru je " + remotePath);
}
