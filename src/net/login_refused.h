#pragma once

#include "net/tcpip_errors.h"

// The server refused the login itself: FTP 530 to USER or PASS, an SSH server refusing every
// way of logging in that was offered. The same name and password will be refused again, and a
// server asked again and again takes the shop for an attacker and bans its address, so whoever
// meets this tries no more. It is a refusal of the server like any other (Code: the FTP reply,
// or kSshLoginRefused), logged as one.
class ELoginRefused : public EProtocolError {
 public:
  using EProtocolError::EProtocolError;
};

// SSH_MSG_USERAUTH_FAILURE, the message with which an SSH server refuses a login.
inline constexpr int kSshLoginRefused = 51;
