#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text of a web page's answer. Shop pages are Windows-1250 unless their Content-Type says
// otherwise; today's servers often send UTF-8 and say so ("text/html; charset=utf-8"). Read as
// Windows-1250 such an answer would reach the log and the directives garbled.
enum class TAnswerCharset { Windows1250, Utf8 };

// The charset the first Content-Type line of the answer's header lines declares; Windows-1250
// when none is declared or the one declared is neither.
TAnswerCharset AnswerCharset(const std::vector<std::string>& headerLines);

// Answer bytes as UTF-8 text. In a UTF-8 answer a byte that is not part of a well-formed
// sequence becomes U+FFFD, as a browser shows it.
std::string DecodeAnswer(std::string_view bytes, TAnswerCharset charset);
std::string DecodeAnswer(std::string_view bytes, const std::vector<std::string>& headerLines);

// An answer decoded block by block as it arrives: a UTF-8 sequence split between two blocks is
// held back until its end comes.
class TAnswerDecoder {
 public:
  std::string Feed(std::string_view block, const std::vector<std::string>& headerLines);
  // What is held back (an unfinished sequence, shown as U+FFFD); the decoder starts afresh.
  std::string Finish();

 private:
  std::string pending_;
};
