#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class T_TcpIp;

// One whole reply of an FTP server: the code and text of its first line, and every line.
struct TFtpReply {
  int Code = 0;
  std::string Text;   // the first line from its fifth character on
  std::string Lines;  // every line, each followed by "\n"
};

// The control connection of an FTP session: sends command lines and reads whole replies.
// Commands may be sent ahead of the replies to those before them; each gets a ticket, and each
// reply goes to the ticket of the command it answers, in order, refusals included. A reply that
// cannot be read (the connection is gone, a limit passed, the time ran out) leaves every reply
// after it at an unknown place: the connection is given up then, here and nowhere else, and
// every ticket still owed fails with that same cause.
class TFtpControl {
 public:
  using TTicket = std::uint64_t;

  // The first commands of the next transfer, sent while the transfer before it awaited its
  // final reply. The transfer they were sent for takes them (TakeAhead); any other command
  // sent first makes them superfluous, and their replies are read and dropped in their turn.
  struct TAhead {
    bool Upload = false;
    std::string RemotePath;
    std::vector<std::string> Lines;
    std::vector<TTicket> Tickets;
    // The last line is the transfer command: the server waits for its data connection, and
    // the group can only be dropped by making and dropping that connection (OnDropTransfer).
    bool Transfers = false;
  };
  // Drops a group whose transfer command went too: its replies are read and dropped and the
  // server's wait for the data connection ended. Set by the session, which makes connections.
  std::function<void(const TAhead& group)> OnDropTransfer;

  // link: the connection whose Socket is the control connection; giveUp closes it.
  TFtpControl(T_TcpIp& link, std::function<void()> giveUp)
      : link_(link), giveUp_(std::move(giveUp)) {}

  // A fresh connection: nothing is owed on it.
  void Restart();
  // The lines in one write, one ticket each, in order. shown: the line traced in place of a
  // line (a password); empty: the line itself.
  std::vector<TTicket> Send(const std::vector<std::string>& lines);
  TTicket Send(const std::string& line, const std::string& shown = {});
  // The reply to ticket; replies owed to earlier tickets are read first and kept for them. A
  // preliminary reply (1xx) leaves the ticket owed: its command's completion reply follows.
  TFtpReply Await(TTicket ticket);
  // The reply when it begins to arrive within ms; nullopt (still owed) otherwise.
  std::optional<TFtpReply> AwaitWithin(TTicket ticket, long long ms);
  // An unreadable reply (code 999: nothing or nothing readable came) to the last ticket
  // answered counts as none: the reply is still owed to it.
  void StillOwed(TTicket ticket);
  // A reply read for ticket that its caller leaves to a later Await of the same ticket.
  void PutBack(TTicket ticket, TFtpReply reply) { kept_[ticket] = std::move(reply); }
  // Whether a reply is owed to any ticket handed out.
  bool Owes() const { return answered_ < next_; }
  // The one place that gives the connection up; owed tickets fail with cause (none: that the
  // connection was closed).
  void GiveUp(std::exception_ptr cause = nullptr);
  // ABOR: what the server still owes to the commands before is its answer too (426 for the
  // transfer broken off); the replies owed are no longer waited for one by one.
  void Abandon() {
    answered_ = next_;
    kept_.clear();
    forgotten_.clear();
    ahead_.reset();
  }
  // The oldest reply owed when it begins to arrive within ms; nullopt when none is owed or
  // none came (it is still owed then).
  std::optional<TFtpReply> AwaitOldestWithin(long long ms) {
    if (!Owes()) return std::nullopt;
    return AwaitWithin(answered_, ms);
  }
  // The oldest reply owed, or (none owed) the next line the server sends as a reply.
  TFtpReply AwaitNext();
  // Sends and awaits one command.
  // Sends and awaits one command, and times it.
  TFtpReply Command(const std::string& line);
  // The shortest time a command of this connection took to be answered (nothing: none yet).
  std::optional<long long> RoundTripUs() const { return roundTripUs_; }

  // Sends lines as the first commands of the next transfer (see TAhead).
  const TAhead& SendAhead(bool upload, const std::string& remotePath,
                          const std::vector<std::string>& lines, bool transfers = false);
  // The commands sent ahead for this transfer, if they were; any others are dropped.
  std::optional<TAhead> TakeAhead(bool upload, const std::string& remotePath);
  // The reply to ticket is not wanted: it is read in its turn and dropped.
  void Forget(TTicket ticket);

 private:
  TFtpReply ReadOne();
  void Fail();
  void DropAhead();
  void Keep(TTicket ticket, TFtpReply reply);

  T_TcpIp& link_;
  std::function<void()> giveUp_;
  TTicket next_ = 0;      // the ticket the next command gets
  TTicket answered_ = 0;  // every ticket below has had its reply read
  std::map<TTicket, TFtpReply> kept_;
  std::set<TTicket> forgotten_;  // owed tickets whose replies are dropped
  std::optional<TAhead> ahead_;
  std::optional<long long> roundTripUs_;
  std::exception_ptr broken_;  // why owed tickets cannot be answered
};
