// Peer text in the HTML exchange log: escaped text, and page answers whose markup stays while
// everything that could run in a browser goes, however the answer is cut into blocks.
#include "util/html_sanitizer.h"

#include <gtest/gtest.h>

namespace {

// Feeds html in pieces of blockSize bytes, the last one possibly shorter: "<br/>" in blocks of 3
// goes in as "<br" and "/>". blockSize must not be 0, or the loop would never advance. Finish adds
// what was still held at the end, such as the unfinished tag "<b onclick=x", which comes out as
// escaped text.
std::string Sanitized(const std::string& html, std::size_t blockSize) {
  THtmlSanitizer s;
  std::string out;
  for (std::size_t at = 0; at < html.size(); at += blockSize)
    out += s.Feed(html.substr(at, blockSize));
  return out + s.Finish();
}

TEST(HtmlSanitizer, KeepsMarkupAndRemovesActiveContentInAnyBlocks) {
  // Attribute values are judged after their references are decoded: "
  // J&#x61;va&#115;cript&colon;x" reads as " Javascript:x", so href goes while the element and its
  // text stay. What is left open at the end differs by kind: an unclosed script or comment is
  // dropped to the end of the input, an unclosed tag is kept as text.
  const struct {
    const char* html;
    const char* safe;
  } cases[] = {
      {"<b>OK</b> a < b & c", "<b>OK</b> a &lt; b & c"},
      {"<p class=x title='a \"q\" b'>t</p>", "<p class=\"x\" title=\"a &quot;q&quot; b\">t</p>"},
      {"x<script>alert(1)</script>y", "xy"},
      {"x<SCRIPT type=text/javascript>if (a<b) alert('</scr'+'ipt>')</ScRiPt >y", "xy"},
      {"x<script>never closed", "x"},
      {"<style>body{background:url(javascript:x)}</style>t", "t"},
      {"<img src=a.png onerror=alert(1) ONload = 'x'>", "<img src=\"a.png\">"},
      {"<a href=\"javascript:alert(1)\">a</a>", "<a>a</a>"},
      {"<a href=\" J&#x61;va&#115;cript&colon;x\">a</a>", "<a>a</a>"},
      {"<a href=\"jav&#9;ascript:x\">a</a>", "<a>a</a>"},
      {"<a href=\"&#106&#97;vascript:x\">a</a>", "<a>a</a>"},
      {"<a href=\"data:text/html,<script>x</script>\">a</a>", "<a>a</a>"},
      {"<a href='http://shop/x?a=1&b=2'>a</a>", "<a href=\"http://shop/x?a=1&amp;b=2\">a</a>"},
      // Values are written back so that a browser reads what was judged: references it decodes
      // as numeric ones, markup characters as references.
      {"<a title=\"caf&eacute; &amp; &lt;b&gt; &#x4E2D;\">a</a>",
       "<a title=\"caf&#233; &#38; &#60;b&#62; &#20013;\">a</a>"},
      {"<a href=\"?a=1&copy=2&copy;&notit;\">a</a>",
       "<a href=\"?a=1&amp;copy=2&#169;&amp;notit;\">a</a>"},
      {"<a title=\"&#0;&#x110000;&#xD800;&#128;&#x&#;\">a</a>",
       "<a title=\"&#65533;&#65533;&#65533;&#8364;&amp;#x&amp;#;\">a</a>"},
      {"<xmp><p title=\"</xmp><img src=x onerror=alert(1)>\"></xmp>",
       "<xmp><p title=\"&lt;/xmp&gt;&lt;img src=x onerror=alert(1)&gt;\"></xmp>"},
      {"<svg><a><animate attributeName=href values=javascript:x /><set attributeName=href "
       "to=javascript:x /><text>t</text></a></svg>",
       "<svg><a><text>t</text></a></svg>"},
      {"<form action=javascript:x><input type=submit><button formaction=javascript:x>b</button>"
       "</form>",
       "<input type=\"submit\"><button>b</button>"},
      {"<iframe src=x></iframe><frameset><frame src=y></frameset>t", "t"},
      {"<object data=x><param name=a value=b><embed src=y></object><applet code=z></applet>", ""},
      {"<meta http-equiv=refresh content='0;url=javascript:x'><base href=//evil/>t", "t"},
      {"a<!-- <script>x</script> -->b<!DOCTYPE html><?xml x?>c", "abc"},
      {"<!--**hotovo**-->x<!-- a -- b --!>y", "<!--**hotovo**-->x<!-- a -- b --!>y"},
      {"<!-->a<script>x</script><!--->b", "ab"},
      {"<!--[if IE]><script>x</script><![endif]-->c", "c"},
      {"<!-- never closed <script>", ""},
      {"<div style=\"width:expression(alert(1))\">d</div>", "<div>d</div>"},
      {"<svg><script>x</script><a xlink:href=javascript:x>s</a></svg>", "<svg><a>s</a></svg>"},
      {"<br/><hr />", "<br /><hr />"},
      {"<b onclick=x", "&lt;b onclick=x"},
      {"<p a=x \"y>z\">t", "<p a=\"x\">t"},
      {"</>x<1", "&lt;/&gt;x&lt;1"},
  };
  for (const auto& c : cases) {
    // Blocks of 1 cut at every possible place, blocks of 3 leave short pieces of tags and
    // references together, and 4096 is longer than any case here, so the input arrives whole. All
    // three must give the same output.
    for (std::size_t block : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
      SCOPED_TRACE(std::string(c.html) + " in blocks of " + std::to_string(block));
      EXPECT_EQ(Sanitized(c.html, block), c.safe);
    }
  }
}

TEST(HtmlSanitizer, ATagLongerThanTheLimitIsEscapedText) {
  // The opening is 10 bytes long, so with kMaxTagBytes of "x" after it the tag is over the limit
  // before its quote even closes.
  const std::string tag = "<a title=\"" + std::string(THtmlSanitizer::kMaxTagBytes, 'x');
  const std::string out = Sanitized(tag + "\" onclick=alert(1)>z", 4096);
  // No "<" may be left anywhere, so the onclick that follows the long value is plain text to a
  // browser and not part of a tag.
  EXPECT_EQ(out.find('<'), std::string::npos);
  // rfind with position 0 matches only at the very start, which makes this a "starts with" check.
  EXPECT_EQ(out.rfind("&lt;a title=\"xxx", 0), 0u);
}

// Quotes are left as they are, so the result suits text between tags, not the inside of a quoted
// attribute value.
TEST(HtmlSanitizer, EscapeHtmlMakesMarkupText) {
  EXPECT_EQ(EscapeHtml("550 <script>alert(\"x\")</script> & more"),
            "550 &lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; more");
}

}  // namespace
