#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The steps of tests/fixtures/scripted_ftp.py, written as the exchange they script:
//   FtpScript().Send("220 ready").Expect("USER tranzo", "331 password")...
// Json() is the fixture's argument. Commands() is what the server will have received when the
// client keeps to the script, in the form ScriptedFtp::Received() gives it: every command line,
// and "DATA <n>" for the bytes read from a data connection. The fixture does not check a
// command's text, so a test compares Commands() with what arrived.
class FtpScript {
 public:
  // Lines to send; several are separated by "\n".
  FtpScript& Send(const std::string& lines);
  // Receives one command, then sends reply ("" sends nothing).
  FtpScript& Expect(const std::string& command, const std::string& reply = "");
  // Receives "PASV" and answers 227 with address ("h1,h2,h3,h4") and the port of a new listener.
  FtpScript& ExpectPasv(const std::string& address = "127,0,0,1");
  // Receives "PASV" and opens the listener, but holds its 227 back: a later Send names it as
  // "{pasv}" (a server still busy with the transfer before, answering in order).
  FtpScript& ExpectPasvHeld(const std::string& address = "127,0,0,1");
  // On the data connection: sends bytes of text repeated, then closes it.
  FtpScript& SendData(int bytes, const std::string& text);
  // Reads the data connection to its end; bytes is the count expected to arrive.
  FtpScript& ReceiveData(long long bytes);
  // Sends bytes on the data connection, then resets it.
  FtpScript& ResetData(int bytes);
  // Opens the data connection and never reads from it.
  FtpScript& StallData();
  // Opens the data connection and closes it.
  FtpScript& DropData();
  FtpScript& Sleep(double seconds);
  FtpScript& Close();
  FtpScript& Reset();
  // Waits for the next control connection.
  FtpScript& Accept();
  // Does nothing more until the client goes away.
  FtpScript& Silent();
  FtpScript& Then(const FtpScript& more);

  std::string Json() const;
  const std::vector<std::string>& Commands() const { return commands_; }

 private:
  FtpScript& Step(const std::string& jsonItems);

  std::vector<std::string> steps_;
  std::vector<std::string> commands_;
};

}  // namespace testing_support
