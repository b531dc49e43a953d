/*
 * Matches replies on the control connection to commands by counting: next_ numbers commands as
 * they are written, answered_ is the oldest number without a final reply, and a reply just read
 * belongs to answered_. Await reads through ReadOne up to the wanted ticket, storing earlier
 * replies in kept_ or discarding those in forgotten_. Both Send forms first drop a group sent
 * ahead, so TakeAhead must come before the commands that continue it. A failed read ends in
 * GiveUp, which settles the counters before the closing callback runs.
 */
#include "net/ftp_control.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "net/ftp_reply.h"
#include "net/tcpip.h"
#include "net/tcpip_errors.h"
#include "util/cp1250.h"

// Tickets start again at 0, so broken_ must go too: Await would rethrow the old connection's
// failure for a new ticket.
void TFtpControl::Restart() {
  next_ = answered_ = 0;
  kept_.clear();
  forgotten_.clear();
  ahead_.reset();
  roundTripUs_.reset();
  broken_ = nullptr;
}

std::vector<TFtpControl::TTicket> TFtpControl::Send(const std::vector<std::string>& lines) {
  DropAhead();
  std::string bytes;
  for (const std::string& line : lines) bytes += Utf8ToCp1250(line) + "\r\n";
  // Tickets are handed out after the write, so a write that throws leaves next_ unchanged and no
  // reply counted as owed.
  link_.SendString(link_.Connection.Socket, bytes);
  std::vector<TTicket> tickets;
  for (const std::string& line : lines) {
    link_.Trace(line, 0);
    tickets.push_back(next_++);
  }
  return tickets;
}

TFtpControl::TTicket TFtpControl::Send(const std::string& line, const std::string& shown) {
  DropAhead();
  link_.SendString(link_.Connection.Socket, Utf8ToCp1250(line) + "\r\n");
  link_.Trace(shown.empty() ? line : shown, 0);
  return next_++;
}

TFtpReply TFtpControl::Await(TTicket ticket) {
  if (const auto kept = kept_.find(ticket); kept != kept_.end()) {
    TFtpReply reply = std::move(kept->second);
    kept_.erase(kept);
    return reply;
  }
  // Tested before the range: GiveUp moves answered_ up to next_, so a ticket it failed would
  // otherwise end in the logic_error below.
  if (broken_ && ticket < next_) std::rethrow_exception(broken_);
  if (ticket < answered_ || ticket >= next_) throw std::logic_error("FTP: no reply owed");
  for (;;) {
    TFtpReply reply;
    try {
      reply = ReadOne();
    } catch (...) {
      Fail();
      throw;
    }
    const bool preliminary = reply.Code >= 100 && reply.Code < 200;
    // With answered_ at 3 and ticket 5, the final replies to 3 and 4 are passed to Keep and the
    // next reply is returned. A 1xx for 3 or 4 is discarded without advancing the count.
    if (answered_ == ticket) {
      if (!preliminary) ++answered_;
      return reply;
    }
    if (!preliminary) Keep(answered_++, std::move(reply));
  }
}

TFtpReply TFtpControl::Command(const std::string& line) {
  const auto start = std::chrono::steady_clock::now();
  TFtpReply reply = Await(Send(line));
  const long long us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  if (!roundTripUs_ || us < *roundTripUs_) roundTripUs_ = us;
  return reply;
}

TFtpReply TFtpControl::AwaitNext() {
  if (!Owes()) ++next_;
  while (forgotten_.erase(answered_) > 0 && Owes()) Await(answered_);
  // Discarding forgotten replies may have used up what was owed, and Await rejects a ticket not
  // yet issued.
  if (!Owes()) ++next_;
  return Await(answered_);
}

void TFtpControl::Keep(TTicket ticket, TFtpReply reply) {
  if (forgotten_.erase(ticket) == 0) kept_[ticket] = std::move(reply);
}

void TFtpControl::Forget(TTicket ticket) {
  // A reply already stored is erased now; one still to come is marked for Keep to discard.
  if (kept_.erase(ticket) == 0 && ticket >= answered_ && ticket < next_) forgotten_.insert(ticket);
}

const TFtpControl::TAhead& TFtpControl::SendAhead(bool upload, const std::string& remotePath,
                                                  const std::vector<std::string>& lines,
                                                  bool transfers) {
  std::vector<TTicket> tickets = Send(lines);
  ahead_ = TAhead{upload, remotePath, lines, std::move(tickets), transfers};
  return *ahead_;
}

std::optional<TFtpControl::TAhead> TFtpControl::TakeAhead(bool upload,
                                                          const std::string& remotePath) {
  if (ahead_ && ahead_->Upload == upload && ahead_->RemotePath == remotePath)
    return std::exchange(ahead_, std::nullopt);
  DropAhead();
  return std::nullopt;
}

// Commands sent ahead for a transfer that did not come (the one before it failed, or the batch
// went another way): the server answers them all the same, and those replies are not the next
// command's.
void TFtpControl::DropAhead() {
  if (!ahead_) return;
  // ahead_ is emptied before the hook runs: a command the hook sends passes through DropAhead
  // again and must find nothing there.
  const TAhead group = *std::exchange(ahead_, std::nullopt);
  if (group.Transfers && OnDropTransfer) {
    OnDropTransfer(group);
    return;
  }
  for (const TTicket ticket : group.Tickets) Forget(ticket);
}

std::optional<TFtpReply> TFtpControl::AwaitWithin(TTicket ticket, long long ms) {
  if (kept_.contains(ticket) || broken_) return Await(ticket);
  const auto start = std::chrono::steady_clock::now();
  // The limit covers the wait for a reply to begin; once something is readable, Await may read on
  // past ms.
  while (!link_.ReplyWaiting(link_.Limits.PollMicroseconds)) {
    link_.ProcessMessages();
    if (link_.Konec || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms))
      return std::nullopt;
  }
  return Await(ticket);
}

void TFtpControl::StillOwed(TTicket ticket) {
  // With answered_ at 5, ticket 4 becomes owed again and the next Await(4) reads from the
  // connection.
  if (ticket + 1 == answered_ && kept_.empty()) --answered_;
}

void TFtpControl::Fail() {
  GiveUp(std::current_exception());
}

void TFtpControl::GiveUp(std::exception_ptr cause) {
  // A repeated call finds nothing owed and keeps the first cause.
  if (Owes()) {
    broken_ = cause ? cause
                    : std::make_exception_ptr(
                          EConnectionError("Spojení se serverem bylo ukončeno bez odpovědi"));
    answered_ = next_;
    kept_.clear();
  }
  forgotten_.clear();
  ahead_.reset();
  link_.Trace("     Spojení se serverem se uzavírá bez čekání na další odpovědi", 3);
  if (giveUp_) giveUp_();
}

// An error reply is read to its end too, or its remaining lines would be taken for the answer
// to the next command.
TFtpReply TFtpControl::ReadOne() {
  TFtpReplyReader reader;
  TFtpReply reply;
  std::string line;
  int lines = 0;
  std::size_t bytes = 0;
  const TTcpIpLimits& limits = link_.Limits;
  for (bool complete = false; !complete;) {
    if (lines > 0) link_.ProcessMessages();
    link_.read_line(link_.Connection.Socket, line);
    // Bytes are counted as received, before the conversion to UTF-8; the throw makes Await give
    // the connection up.
    if (++lines > limits.ReplyLines || (bytes += line.size()) > limits.ReplyBytes)
      throw ELimitExceeded("Odpověď FTP serveru je delší než " + std::to_string(limits.ReplyLines) +
                           " řádků nebo " + std::to_string(limits.ReplyBytes) +
                           " bajtů (limit odpovědi); spojení se ukončuje.");
    line = Cp1250ToUtf8(line);
    link_.Trace(line, 1);
    complete = reader.Add(line);
    reply.Lines += line + "\n";
    if (lines == 1) {
      reply.Code = reader.Code();
      reply.Text = reader.Text();
    }
  }
  return reply;
}
