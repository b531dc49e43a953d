/*
 * Turns HTML into plain text by editing one copy of it in place during a single scan. On "<" the
 * scan notes where a tag, comment or head section starts, and on ">" it cuts that range out and
 * may insert a replacement. Positions are 1-based, and the index is reset after each cut because
 * the text behind it has moved. Spaces and line ends are tidied only after the scan.
 */
#include "util/html.h"

#include "util/text.h"

namespace {

const std::string kCrLf = "\r\n";

// What a removed tag leaves behind: line-breaking tags a line end, table cells a tab, other
// closing tags a space (so that words on both sides stay apart), everything else nothing.
std::string TagReplacement(const std::string& tag) {
  const std::string t = UpperCase(tag);
  auto starts = [&](const char* p) { return t.rfind(p, 0) == 0; };
  if (t == "<BR>" || t == "<P>" || starts("<P ") || starts("<H") || t == "<LI>" || t == "<TR>" ||
      starts("<TR ") || t == "</TABLE>")
    return kCrLf;
  if (t == "<TD>" || starts("<TD ")) return "\t";
  if (starts("</")) return " ";
  return {};
}

// The characters at 1-based positions [from, from + n), as far as they exist.
std::string Slice(const std::string& s, long from, long n) {
  // A start before the text uses up part of the length: from -3 with n 7 leaves positions 1 to 3.
  if (from < 1) {
    n += from - 1;
    from = 1;
  }
  if (n <= 0 || from > static_cast<long>(s.size())) return {};
  return s.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(n));
}

// Removes the 1-based range [from, to], clamped to the text; an empty or reversed range
// removes nothing.
void Remove(std::string& s, long from, long to) {
  if (from < 1) from = 1;
  if (to > static_cast<long>(s.size())) to = static_cast<long>(s.size());
  if (from > to) return;
  s.erase(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

}  // namespace

std::string HtmlToText(const std::string& text) {
  std::string s = text;
  // Tabs of the source become spaces first, so a tab in the scanned text comes from a table cell.
  for (char& c : s)
    if (c == '\t') c = ' ';

  long tagStart = 0, commentStart = 0, headStart = 0;
  bool inTag = false, inComment = false, inHead = false;
  long i = 1;
  while (i <= static_cast<long>(s.size())) {
    const char c = s[i - 1];
    if (c == '<') {
      const std::string four = UpperCase(Slice(s, i, 4));
      const std::string five = UpperCase(Slice(s, i, 5));
      if (four == "<BR>" || four == "<HR>" || four == "</P>" || five == "</H1>" ||
          five == "</H2>" || five == "</H3>") {
        const long n =
            static_cast<long>(four == "<BR>" || four == "<HR>" || four == "</P>" ? 4 : 5);
        // The line end is two characters long, so adding 2 puts the index just behind it.
        s.replace(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(n), kCrLf);
        i += 2;
        continue;
      }
      // The head tag itself is also handled as a tag below. Edits inside the section lie at or
      // after headStart, so that position stays valid until "</HEAD>" is met.
      if (UpperCase(Slice(s, i, 6)) == "<HEAD>") {
        headStart = i;
        inHead = true;
      }
      if (Slice(s, i, 4) == "<!--") {
        commentStart = i;
        inComment = true;
      } else {
        // A later "<" moves the start, so in "1 < 2 <i>x" only "<i>" is removed and the first "<"
        // stays as text.
        tagStart = i;
        inTag = true;
      }
      ++i;
    } else if (c == '>') {
      if (inHead && UpperCase(Slice(s, i - 6, 7)) == "</HEAD>") {
        Remove(s, headStart, i);
        inHead = false;
        inTag = false;
        i = headStart;
      } else if (inComment && Slice(s, i - 2, 3) == "-->") {
        Remove(s, commentStart, i);
        inComment = false;
        inTag = false;
        i = commentStart > 1 ? commentStart - 1 : 1;
      } else if (inTag) {
        const std::string inserted = TagReplacement(Slice(s, tagStart, i - tagStart + 1));
        Remove(s, tagStart, i);
        s.insert(static_cast<std::size_t>(tagStart - 1), inserted);
        inTag = false;
        if (!inserted.empty())
          i = tagStart + static_cast<long>(inserted.size()) - 1;
        else
          i = tagStart > 1 ? tagStart - 1 : 1;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }

  std::string collapsed;
  collapsed.reserve(s.size());
  for (char ch : s)
    if (ch != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += ch;

  // Must follow the shrinking of spaces, which leaves at most one after a line end. "&nbsp;" is
  // replaced last, so the spaces it gives are not shrunk.
  collapsed = Replace(collapsed, "\r\n\r\n", kCrLf);
  collapsed = Replace(collapsed, "\r\n ", kCrLf);
  return Replace(collapsed, "&nbsp;", " ");
}
