#pragma once

#include <cstdint>
#include <string>

#include "net/host_address.h"

inline constexpr int kUnreadableReply = 999;
inline constexpr const char* kUnreadableReplyLine = "999 Neznámá chyba FTP protokolu.";

// Collects the lines of one FTP reply. The code and text are those of the first line; a line
// whose first three characters are not a number gives code 999, an empty one (nothing came)
// also the text "Neznámá chyba FTP protokolu.". A first line with "-" after the code opens a
// multi-line reply, which runs up to the line that starts with the same code and a blank;
// lines in between may hold anything, a code of their own or a leading blank included.
class TFtpReplyReader {
 public:
  // Takes the next line (without its line end); true when the reply is complete. An empty
  // line always completes it: the connection gave nothing more.
  bool Add(const std::string& line);
  int Code() const { return code_; }
  const std::string& Text() const { return text_; }

 private:
  int code_ = 0;
  std::string text_;
  std::string closing_;  // "<code> " of a multi-line reply, empty otherwise
  int lines_ = 0;
};

// The address and port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply's text;
// false when the numbers cannot be found or are out of range.
bool ParsePasvReply(const std::string& text, TIPAddress& address, std::uint16_t& port);

// "h1,h2,h3,h4,p1,p2" for the PORT command.
std::string PortArgument(TIPAddress address, std::uint16_t port);

// The port of a "229 Entering Extended Passive Mode (|||port|)" reply's text (RFC 2428: any
// delimiter, the network and address fields empty); false when it is not there or not 1-65535.
bool ParseEpsvReply(const std::string& text, std::uint16_t& port);

// "|2|address|port|" for the EPRT command of an IPv6 connection.
std::string EprtArgument(const TIPv6Address& address, std::uint16_t port);

// The number of a SIZE reply's text; false when it is not a plain non-negative number.
bool ParseSizeReply(const std::string& text, long long& size);

// The size a transfer's preliminary reply announces ("150 Opening BINARY mode data connection
// for f.bin (1234 bytes)"): the number in the last parentheses before " bytes)"; false when the
// reply names none.
bool ParseAnnouncedSize(const std::string& text, long long& size);
