#include "util/answer_charset.h"

#include <algorithm>
#include <cctype>

#include "util/cp1250.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view TrimmedOf(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The charset parameter of a Content-Type value ("text/html; charset=\"UTF-8\""), lower-cased.
std::string CharsetParameter(std::string_view value) {
  while (!value.empty()) {
    const auto semicolon = value.find(';');
    const std::string_view part = TrimmedOf(value.substr(0, semicolon));
    value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    const auto eq = part.find('=');
    if (eq == std::string_view::npos || Lower(TrimmedOf(part.substr(0, eq))) != "charset") continue;
    std::string_view charset = TrimmedOf(part.substr(eq + 1));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
      charset = charset.substr(1, charset.size() - 2);
    return Lower(TrimmedOf(charset));
  }
  return {};
}

// Bytes a UTF-8 sequence with this first byte takes; 0 for a byte no sequence starts with.
std::size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

std::string Utf8Cleaned(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = SequenceLength(static_cast<unsigned char>(text[i]));
    if (len > 0 && i + len <= text.size() && IsValidUtf8(text.substr(i, len))) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

// Where the last, unfinished UTF-8 sequence of text begins; text.size() when it has none.
std::size_t UnfinishedTail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    return SequenceLength(b) > back ? text.size() - back : text.size();
  }
  return text.size();
}

}  // namespace

TAnswerCharset AnswerCharset(const std::vector<std::string>& headerLines) {
  for (const std::string& line : headerLines) {
    const auto colon = line.find(':');
    if (colon == std::string::npos ||
        Lower(TrimmedOf(std::string_view(line).substr(0, colon))) != "content-type")
      continue;
    const std::string charset = CharsetParameter(std::string_view(line).substr(colon + 1));
    return charset == "utf-8" || charset == "utf8" ? TAnswerCharset::Utf8
                                                   : TAnswerCharset::Windows1250;
  }
  return TAnswerCharset::Windows1250;
}

std::string DecodeAnswer(std::string_view bytes, TAnswerCharset charset) {
  return charset == TAnswerCharset::Utf8 ? Utf8Cleaned(bytes) : Cp1250ToUtf8(bytes);
}

std::string DecodeAnswer(std::string_view bytes, const std::vector<std::string>& headerLines) {
  return DecodeAnswer(bytes, AnswerCharset(headerLines));
}

std::string TAnswerDecoder::Feed(std::string_view block,
                                 const std::vector<std::string>& headerLines) {
  if (AnswerCharset(headerLines) == TAnswerCharset::Windows1250)
    return Finish() + Cp1250ToUtf8(block);
  pending_.append(block);
  const std::size_t cut = UnfinishedTail(pending_);
  std::string text = Utf8Cleaned(std::string_view(pending_).substr(0, cut));
  pending_.erase(0, cut);
  return text;
}

std::string TAnswerDecoder::Finish() {
  std::string rest = Utf8Cleaned(pending_);
  pending_.clear();
  return rest;
}
