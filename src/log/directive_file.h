#pragma once

#include <string>

// The directive output file: the server's answers may ask for lines to be written to it.
class TDirectives {
 public:
  TDirectives();  // OutputFile := "Tranzo.log" under the program folder

  std::string OutputFile;  // Windows form; a directive may change it

  // Appends text and a line break, creating the file when missing; errors reach the caller.
  void WriteLine(const std::string& text);
};
