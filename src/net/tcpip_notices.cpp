/*
 * Turns the poll state of registered sockets into FD_ messages and hands them to a callback. Each
 * pass first collects what is due from all registrations and only then calls the handlers. Connect
 * and end-of-data are remembered per registration, while readable and writable are reported again
 * on every pass for as long as they hold.
 */
#include "net/tcpip_notices.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

void TSocketNotices::Select(int socket, unsigned msg, unsigned events) {
  std::erase_if(registrations_,
                [&](const TRegistration& r) { return r.socket == socket && r.msg == msg; });
  if (socket != -1 && events != 0) registrations_.push_back({socket, msg, events, false});
}

void TSocketNotices::Deliver(const std::function<bool(int)>& pending,
                             const std::function<void(TMessage&)>& handle) {
  if (registrations_.empty() || depth_ > 0) return;
  ++depth_;
  try {
    // Due has finished its walk before the first handler runs, so a handler may call Select and
    // change registrations_ without breaking an iteration.
    for (TMessage& m : Due(pending)) handle(m);
  } catch (...) {
    --depth_;
    throw;
  }
  --depth_;
}

std::vector<TMessage> TSocketNotices::Due(const std::function<bool(int)>& pending) {
  std::vector<TMessage> due;
  for (auto& r : registrations_) {
    pollfd p{r.socket, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLNVAL)) continue;
    const int revents = p.revents;
    bool readable = revents & (POLLIN | POLLERR | POLLHUP);
    if (pending(r.socket)) readable = true;
    if ((r.events & FD_ACCEPT) && readable) {
      int listening = 0;
      socklen_t len = sizeof listening;
      // A listening socket with a caller waiting polls as readable too; SO_ACCEPTCONN tells it
      // from a connection with data.
      if (getsockopt(r.socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) {
        due.push_back({r.msg, r.socket, FD_ACCEPT});
        continue;
      }
    }
    if ((r.events & FD_CONNECT) && !r.connectSeen && (revents & POLLOUT)) {
      r.connectSeen = true;
      due.push_back({r.msg, r.socket, FD_CONNECT});
    }
    // Reading goes first: FD_WRITE is reported only in a pass that brings no FD_READ for the
    // registration.
    if ((r.events & FD_READ) && readable) {
      due.push_back({r.msg, r.socket, FD_READ});
      // At the end of the data the read notification comes once more (so the handler sees the
      // empty read), then the close; after that the socket stays quiet.
      char probe;
      if (recv(r.socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
        r.events &= ~FD_READ;
        if (r.events & FD_CLOSE) due.push_back({r.msg, r.socket, FD_CLOSE});
      }
    } else if ((r.events & FD_WRITE) && (revents & POLLOUT)) {
      due.push_back({r.msg, r.socket, FD_WRITE});
    }
  }
  return due;
}
