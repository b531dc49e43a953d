/*
 * Checks how the character set of a web answer is chosen from its header lines and how the
 * answer's bytes then become UTF-8 text. The choice is tested by a table, and decoding first on
 * whole answers. The same decoding is then tested on a stream, where Feed gives out only complete
 * characters and Finish releases what was held back.
 */
#include "util/answer_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/cp1250.h"

namespace {

// Header and parameter names match in any letter case, and quotes and blanks around the value are
// ignored. Everything not declared as UTF-8, iso-8859-2 and no header at all included, falls back
// to Windows-1250. With two Content-Type lines the first wins, even when the second says utf-8.
TEST(AnswerCharset, TheFirstContentTypeDecides) {
  const struct {
    std::vector<std::string> headers;
    TAnswerCharset charset;
  } cases[] = {
      {{"Content-Type: text/html; charset=utf-8"}, TAnswerCharset::Utf8},
      {{"content-type:text/html;CHARSET=\"UTF-8\""}, TAnswerCharset::Utf8},
      {{"Content-Type: text/plain; format=flowed; charset = utf8 "}, TAnswerCharset::Utf8},
      {{"Content-Type: text/html; charset=windows-1250"}, TAnswerCharset::Windows1250},
      {{"Content-Type: text/html"}, TAnswerCharset::Windows1250},
      {{"Content-Type: text/html; charset=iso-8859-2"}, TAnswerCharset::Windows1250},
      {{"X-Note: charset=utf-8", "Content-Length: 3"}, TAnswerCharset::Windows1250},
      {{"Content-Type: text/html; charset=windows-1250", "Content-Type: text/html; charset=utf-8"},
       TAnswerCharset::Windows1250},
      {{}, TAnswerCharset::Windows1250},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnswerCharset(c.headers), c.charset) << (c.headers.empty() ? "" : c.headers[0]);
}

TEST(AnswerCharset, DecodesByTheDeclaredCharset) {
  const std::string czech = "Import proběhl: žluťoučký kůň";
  EXPECT_EQ(DecodeAnswer(czech, TAnswerCharset::Utf8), czech);
  EXPECT_EQ(DecodeAnswer(Utf8ToCp1250(czech), TAnswerCharset::Windows1250), czech);
  // A stray byte in a UTF-8 answer shows as the replacement character, the rest as sent.
  EXPECT_EQ(DecodeAnswer("a\xE8"
                         "b\xC5",
                         TAnswerCharset::Utf8),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// However the answer is cut into blocks, the text is the same and no sequence is broken.
TEST(AnswerCharset, BlocksSplitInsideASequenceDecodeWhole) {
  const std::vector<std::string> utf8 = {"Content-Type: text/html; charset=utf-8"};
  const std::string text = "Výsledek → proběhl 🙂 OK";
  // The text holds sequences of two, three and four bytes, and every cut is tried, including both
  // ends, where one of the blocks is empty.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    TAnswerDecoder decoder;
    std::string out = decoder.Feed(std::string_view(text).substr(0, cut), utf8);
    // The first part must be valid by itself: cut after two bytes, "V" comes out and the first
    // byte of "ý" waits for the next block.
    EXPECT_TRUE(IsValidUtf8(out)) << cut;
    out += decoder.Feed(std::string_view(text).substr(cut), utf8);
    out += decoder.Finish();
    EXPECT_EQ(out, text) << cut;
  }
  TAnswerDecoder decoder;
  EXPECT_EQ(decoder.Feed("ko\xC5", utf8), "ko");
  EXPECT_EQ(decoder.Finish(), "\xEF\xBF\xBD");  // an answer ending inside a sequence
  // The decoder is reused after Finish, so the charset of the previous answer must not stick: byte
  // F8 is read by the new, empty headers.
  EXPECT_EQ(decoder.Feed("\xF8", {}), "ř");     // no charset: Windows-1250
}

}  // namespace
