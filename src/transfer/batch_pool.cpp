#include "transfer/batch_pool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "log/log_writers.h"
#include "util/exception.h"

namespace {

// How often the main thread pumps the messages while the connections work.
constexpr auto kServePass = std::chrono::milliseconds(10);
// The slice of a pause between two logins on an extra connection: a stop ends it.
constexpr auto kPauseSlice = std::chrono::milliseconds(50);

// "3 soubory", "5 souborů": the files whose bytes a progress report of the pool adds up.
std::string FilesInFlight(int files) {
  return std::to_string(files) + (files >= 2 && files <= 4 ? " soubory" : " souborů");
}

}  // namespace

struct TBatchPool::TWorker {
  std::unique_ptr<TBatchConnection> Session;
  std::thread Thread;
  std::size_t Line = 0;
  std::optional<std::size_t> Reserved;  // the line it takes next
  bool Ended = false;                   // the line ended; its block waits for the main thread
};

// ---------------------------------------------------------------------------------------------
// One connection

TBatchConnection::TBatchConnection(TTransferSession& main, std::unique_ptr<T_FTP> ftp,
                                   TBatchPool& pool)
    : TTransferSession(*ftp, main.Soubor(), main.Context()),
      main_(main),
      own_(std::move(ftp)),
      pool_(pool) {
  RunEvents = this;
  Settings = main.Settings;
  LoginRefusals = main.LoginRefusals;
  HostKeyTrust = main.HostKeyTrust ? this : nullptr;
  WorkspacePath = main.WorkspacePath;
  ReconnectPauseSeconds = main.ReconnectPauseSeconds;
  // Nothing of the user interface may be pumped from this thread; a stop ends the wait of
  // whichever client this connection uses.
  own_->Events.Pump = [this] {
    if (pool_.Stopping()) AbortClients();
  };
  own_->Events.OnLoggedIn = [this](T_TcpIp&, const std::string& server) {
    Status("Přihlášen k serveru " + server);
    LogLine("Přihlášen k serveru " + server);
  };
  own_->Events.OnSecured = [this](T_TcpIp&, const std::string& description) {
    LogLine("Zabezpečené spojení: " + description);
  };
}

TBatchConnection::~TBatchConnection() = default;

void TBatchConnection::Pause(long long seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end && !pool_.Stopping())
    std::this_thread::sleep_for(kPauseSlice);
}

// The operator answers on the main thread, as for the program's own connection, having read
// what the connection logged before the question.
bool TBatchConnection::TrustHostKey(const std::string& question) {
  bool trusted = false;
  OnMain([&] {
    HandOverLines();
    trusted = main_.HostKeyTrust && main_.HostKeyTrust->TrustHostKey(question);
  });
  return trusted;
}

TRunAnswer TBatchConnection::Ask(const TRunQuestion& question) {
  TRunAnswer answer;
  OnMain([&] {
    HandOverLines();
    answer = main_.Ask(question);
  });
  return answer;
}

void TBatchConnection::HandOverLines() {
  for (const TRunEvent& event : std::exchange(block_, {})) main_.Publish(event);
}

// A line of a large file repeats its status text for every block: only the last one is kept,
// and the bytes its files moved are added up, so that what waits for the main thread stays small.
void TBatchConnection::Publish(const TRunEvent& event) {
  if (const auto* progress = std::get_if<TRunProgress>(&event)) {
    // The lines are counted by the main thread as they end.
    if (progress->Kind == TProgressKind::BatchLine)
      sent_ = progress->Sent;
    else
      pool_.BytesMoved(*this, *progress);
  } else if (const auto* status = std::get_if<TRunStatus>(&event)) {
    status_ = status->Text;
  } else if (const auto* moved = std::get_if<TRunFileMoved>(&event)) {
    moved_ += moved->Bytes;
  } else {
    block_.push_back(event);
  }
}

bool TBatchConnection::StopRequested() {
  return pool_.Stopping();
}

void TBatchConnection::OnMain(const std::function<void()>& work) {
  pool_.RunOnMain(work);
}

std::vector<TRunEvent> TBatchConnection::TakeBlock() {
  std::vector<TRunEvent> block = std::exchange(block_, {});
  if (!status_.empty())
    block.emplace_back(std::in_place_type<TRunStatus>, TRunStatus{std::exchange(status_, {})});
  block.emplace_back(std::in_place_type<TRunFileMoved>, TRunFileMoved{std::exchange(moved_, 0)});
  return block;
}

// ---------------------------------------------------------------------------------------------
// The pool

TBatchPool::TBatchPool(TTransferSession& main, TLines lines)
    : main_(main), lines_(std::move(lines)) {}

TBatchPool::~TBatchPool() = default;

std::size_t TBatchPool::Run(int connections, long long batchCount) {
  const int n =
      static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(connections, 1)),
                                               1, std::max<std::size_t>(lines_.Count, 1)));
  bytes_.assign(static_cast<std::size_t>(n), {});
  for (int k = 0; k < n; ++k) {
    auto worker = std::make_unique<TWorker>();
    worker->Session = std::make_unique<TBatchConnection>(main_, main_.NewConnection(), *this);
    workers_.push_back(std::move(worker));
  }
  alive_ = n;
  for (int k = 0; k < n; ++k)
    workers_[static_cast<std::size_t>(k)]->Thread =
        std::thread([this, k] { Work(*workers_[static_cast<std::size_t>(k)], k == 0); });
  Serve(batchCount);
  for (auto& worker : workers_) worker->Thread.join();
  workers_.clear();
  return std::min(next_, firstUnrun_);
}

bool TBatchPool::Stopping() const {
  return stop_;
}

void TBatchPool::Work(TWorker& worker, bool first) {
  TBatchConnection& s = *worker.Session;
  // The first connection logs in before the others try, so that a server taking fewer
  // connections than asked refuses the extra ones and never the first; a first connection that
  // cannot log in goes on as a single one does, its line's attempts saying why.
  // An extra connection logs in before it takes a line: one that cannot has no line to give
  // back when the others may have ended already.
  std::size_t i = 0;
  bool loggedIn = false;
  if (!first) {
    WaitForFirstLogin();
    loggedIn = NextLine(i) && LoginExtra(s, i);
  }
  while ((first || loggedIn) && TakeLine(worker, i)) {
    if (first && !loggedIn) LoginExtra(s, i);
    loggedIn = true;
    if (first) FirstLoginDone();
    bool goOn = true;
    try {
      goOn = lines_.Transfer(s, i,
                             [this, &worker](std::size_t& next) { return Reserve(worker, next); });
    } catch (...) {
      // The record could not be written, say; the batch ends as it would with one connection.
      s.LogLine("Neúspěšně. " + CurrentErrorMessage());
      goOn = false;
    }
    LineEnded(worker, i, goOn);
  }
  if (first) FirstLoginDone();
  try {
    s.LogoutClients();
  } catch (...) {
    DebugLog("Logout: " + CurrentErrorMessage());
  }
  const std::lock_guard<std::mutex> hold(lock_);
  --alive_;
  changed_.notify_all();
}

void TBatchPool::WaitForFirstLogin() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return firstLogin_ || stop_ || noMore_; });
}

void TBatchPool::FirstLoginDone() {
  const std::lock_guard<std::mutex> hold(lock_);
  firstLogin_ = true;
  changed_.notify_all();
}

// A server that takes no more connections from this address (421) leaves the line to the
// others: the pool is one connection smaller and no line has failed for it.
bool TBatchPool::LoginExtra(TBatchConnection& c, std::size_t i) {
  try {
    c.ApplyAddress(lines_.Address(i));
    c.Client().Login();
    if (c.Client().IsConnected()) return true;  // its login lines open the line's block
  } catch (...) {
    DebugLog("Spojení dávky se nepřihlásilo: " + CurrentErrorMessage());
  }
  try {
    c.LogoutClients();
  } catch (...) {
  }
  c.TakeBlock();
  return false;
}

bool TBatchPool::TakeLine(TWorker& worker, std::size_t& i) {
  std::unique_lock<std::mutex> hold(lock_);
  if (worker.Reserved) {
    i = *std::exchange(worker.Reserved, std::nullopt);
    if (!stop_ && !noMore_) return true;
    // Given back: the line was never started.
    running_.erase(lines_.Key(i));
    firstUnrun_ = std::min(firstUnrun_, i);
    changed_.notify_all();
    return false;
  }
  for (;;) {
    if (stop_ || noMore_) return false;
    if (next_ >= lines_.Count) return false;
    const std::string key = lines_.Key(next_);
    if (!running_.contains(key)) {
      running_.insert(key);
      i = next_++;
      return true;
    }
    changed_.wait(hold);
  }
}

// Never waits: a line whose target is in flight elsewhere is not reserved.
bool TBatchPool::Reserve(TWorker& worker, std::size_t& i) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (worker.Reserved) {
    i = *worker.Reserved;
    return true;
  }
  if (stop_ || noMore_ || next_ >= lines_.Count) return false;
  const std::string key = lines_.Key(next_);
  if (running_.contains(key)) return false;
  running_.insert(key);
  worker.Reserved = i = next_++;
  return true;
}

bool TBatchPool::NextLine(std::size_t& i) const {
  const std::lock_guard<std::mutex> hold(lock_);
  i = next_;
  return !stop_ && !noMore_ && i < lines_.Count;
}

void TBatchPool::LineEnded(TWorker& worker, std::size_t i, bool goOn) {
  std::unique_lock<std::mutex> hold(lock_);
  worker.Line = i;
  worker.Ended = true;
  if (!goOn) noMore_ = true;
  running_.erase(lines_.Key(i));
  changed_.notify_all();
  changed_.wait(hold, [&worker] { return !worker.Ended; });
}

void TBatchPool::RunOnMain(const std::function<void()>& work) {
  TRequest request{&work, nullptr, false};
  std::unique_lock<std::mutex> hold(lock_);
  requests_.push_back(&request);
  changed_.notify_all();
  changed_.wait(hold, [&request] { return request.Done; });
  if (request.Error) std::rethrow_exception(request.Error);
}

void TBatchPool::BytesMoved(TBatchConnection& c, const TRunProgress& p) {
  const std::lock_guard<std::mutex> hold(lock_);
  for (std::size_t k = 0; k < workers_.size(); ++k)
    if (workers_[k]->Session.get() == &c) bytes_[k] = {p.Kind, p.Done, p.Total, p.File};
  bytesChanged_ = true;
}

// The main thread's part: what the connections hand over, the ended lines' blocks, the stop
// request, and the messages of the user interface.
void TBatchPool::Serve(long long batchCount) {
  std::unique_lock<std::mutex> hold(lock_);
  while (alive_ > 0) {
    changed_.wait_for(hold, kServePass);
    while (!requests_.empty()) {
      TRequest* request = requests_.front();
      requests_.erase(requests_.begin());
      hold.unlock();
      try {
        (*request->Work)();
      } catch (...) {
        request->Error = std::current_exception();
      }
      hold.lock();
      request->Done = true;
      changed_.notify_all();
    }
    for (std::size_t k = 0; k < workers_.size(); ++k) {
      TWorker& worker = *workers_[k];
      if (!worker.Ended) continue;
      bytes_[k] = {};
      hold.unlock();
      WriteBlock(worker);
      main_.Progress(TProgressKind::BatchLine, ++finished_, batchCount, lines_.Name(worker.Line),
                     worker.Session->Sent());
      // A stop asked for while the line's block was written (or shown) holds before the
      // connection is free to take another line.
      const bool stopNow = main_.StopRequested();
      hold.lock();
      if (stopNow) stop_ = true;
      worker.Ended = false;
      changed_.notify_all();
    }
    hold.unlock();
    if (!stop_ && main_.StopRequested()) {
      const std::lock_guard<std::mutex> again(lock_);
      stop_ = true;
      changed_.notify_all();
    }
    ShowBytes();
    if (main_.Ftp().Events.Pump) main_.Ftp().Events.Pump();
    hold.lock();
  }
}

void TBatchPool::WriteBlock(TWorker& worker) {
  for (const TRunEvent& event : worker.Session->TakeBlock()) main_.Publish(event);
}

// The progress display shows what all connections have moved of the files in flight. The sum
// is no one file's: it is named after the one file only while one is in flight, and after the
// count of files otherwise.
void TBatchPool::ShowBytes() {
  TBytes sum;
  int files = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!bytesChanged_) return;
    bytesChanged_ = false;
    for (const TBytes& b : bytes_) {
      if (b.Value == 0 && b.Total == 0) continue;
      ++files;
      sum.Kind = b.Kind;
      sum.Value += b.Value;
      sum.Total += b.Total;
      sum.Name = b.Name;
    }
  }
  if (files == 0 || !main_.RunEvents) return;
  main_.RunEvents->Publish(TRunProgress{sum.Kind, files == 1 ? sum.Name : FilesInFlight(files),
                                        sum.Value, sum.Total, false});
}
