#pragma once

#include <string>

#include "util/exception.h"

// Every failure of the network components belongs to this family, so a caller can tell a
// network problem from any other error with one catch.
class ETcpIpError : public Exception {
 public:
  using Exception::Exception;
};

// The connection was aborted or reset (socket errors 10053 and 10054): the batch transfers
// catch this class to log in again.
class EConnectionError : public ETcpIpError {
 public:
  using ETcpIpError::ETcpIpError;
};

class ESocketError : public ETcpIpError {
 public:
  ESocketError(const std::string& message, int errorCode)
      : ETcpIpError(message.empty() ? "Error creating socket" : message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// A reply or status code of the peer that means failure ("FTP" or "HTTP"); Code 0 marks an
// abort decided by this side.
class EProtocolError : public ETcpIpError {
 public:
  EProtocolError(const std::string& protocol, int code, const std::string& message)
      : ETcpIpError(message), Protocol(protocol), Code(code) {}
  std::string Protocol;
  int Code;
};

// A second operation was started while a transfer is still running on the component.
class EProtocolBusy : public ETcpIpError {
 public:
  EProtocolBusy() : ETcpIpError("Protocol busy") {}
};

// The peer sent more than a limit of TTcpIpLimits allows. What follows on that connection can
// no longer be trusted to answer what was asked, so the connection is given up.
class ELimitExceeded : public ETcpIpError {
 public:
  using ETcpIpError::ETcpIpError;
};

// The peer ended an answer before the length it announced: what arrived is not the answer.
class EAnswerCutShort : public ETcpIpError {
 public:
  using ETcpIpError::ETcpIpError;
};

class ETCPIPTimeout : public ETcpIpError {
 public:
  using ETcpIpError::ETcpIpError;
};
