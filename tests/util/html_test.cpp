#include "util/html.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlToText, PageWithHeadParagraphAndTableRow) {
  const std::string page =
      "<html><head><title>Shop</title>\r\n<style>p {}</style></head>\r\n"
      "<body><p>Hello   world</p><table><tr><td>A</td><td class=x>B</td></tr></table>"
      "</body></html>";
  EXPECT_EQ(HtmlToText(page), "\r\n\r\nHello world\r\n\tA \tB \r\n");
}

TEST(HtmlToText, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"a<br>b<BR>c<hr>d", "a\r\nb\r\nc\r\nd"},
      {"<h1>T</h1>x<H3>U</H3>", "\r\nT\r\nx\r\nU\r\n"},
      {"<li>one<LI>two", "\r\none\r\ntwo"},
      {"<p class=x>p</p>", "\r\np\r\n"},
      {"a<b>bold</b>c", "abold c"},
      {"a\t\tb   c", "a b c"},
      {"x&nbsp;y&amp;z", "x y&amp;z"},
      // comments vanish whole, with anything inside them
      {"a<!-- <b>x</b> -- > -->b", "ab"},
      {"a<!--x--><i>b</i>", "ab "},
      // unclosed tags and comments stay
      {"a <b", "a <b"},
      {"a<!-- b", "a<!-- b"},
      {"a < b <i>c</i>", "a < b c "},
      // one pass each: four line ends shrink to two, not to one
      {"a<br><br><br><br>b", "a\r\n\r\nb"},
      {"a<br> <br>b", "a\r\n\r\nb"},
      // after a head the scan looks at the very next character
      {"<head><title>T</title></head><br>x", "\r\nx"},
      // after a tag that leaves nothing the scan steps back one character, so an opening
      // "<" just before it starts the next tag again
      {"<<b>x>y", "y"},
      {"", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(HtmlToText(html), text) << html;
}

}  // namespace
