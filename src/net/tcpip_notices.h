#pragma once

#include <functional>
#include <vector>

// The window messages with which a socket tells that it can be read, written or accepted, as a
// hidden window would receive them (the program's owner drives T_FTP's Async mode on them).
// There is no window: the registered sockets are polled once per pump pass.

// Socket notifications, as a hidden window would receive them: the socket handle and the event
// bit. They are delivered from inside the message pump (see ProcessMessages).
enum : unsigned {
  FD_READ = 0x01,
  FD_WRITE = 0x02,
  FD_OOB = 0x04,
  FD_ACCEPT = 0x08,
  FD_CONNECT = 0x10,
  FD_CLOSE = 0x20
};
inline constexpr unsigned WM_USER = 0x0400;
// The control connection's "a reply is ready" notification.
inline constexpr unsigned WM_SOCKET_CONTROL = WM_USER + 256;
// The FTP data connection's notifications.
inline constexpr unsigned WM_SOCKET_DATA = WM_USER + 257;
struct TMessage {
  unsigned Msg = 0;
  int Socket = -1;     // the socket the event belongs to
  unsigned Event = 0;  // one FD_ bit
};

// The sockets registered for notifications and the messages due on them.
class TSocketNotices {
 public:
  // Registers socket for the FD_ events as message msg; events 0 cancels.
  void Select(int socket, unsigned msg, unsigned events);
  // Delivers the messages due now to handle, unless a delivery is under way (a handler that
  // itself waits pumps again, and the nested pass delivers nothing, so a block is never read
  // in the middle of reading another). pending(socket): bytes wait in the socket's TLS.
  void Deliver(const std::function<bool(int)>& pending,
               const std::function<void(TMessage&)>& handle);

 private:
  struct TRegistration {
    int socket;
    unsigned msg;
    unsigned events;
    bool connectSeen;
  };
  std::vector<TMessage> Due(const std::function<bool(int)>& pending);

  std::vector<TRegistration> registrations_;
  int depth_ = 0;
};
