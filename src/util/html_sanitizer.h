#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text for the HTML exchange log: & < > as entities, so that peer text shows as text.
std::string EscapeHtml(std::string_view text);

// A server's page answer on its way into the HTML exchange log, block by block as it arrives:
// the answer's own markup stays, its active content goes, so that opening the log in a browser
// runs nothing the server sent, on load or on a click. Removed: script and style elements with
// their content; frames, objects, embeds, applets, base, meta, link, form and SVG animation tags;
// doctypes, processing instructions and comments that hold markup (one without "<" or ">", such
// as a directive, stays); attributes that are event handlers ("on..."), "srcdoc", "action",
// "formaction", or whose value is a javascript:, vbscript: or data: address. A value is judged
// after its character references are decoded as a browser decodes them, and written again so
// that the browser reads exactly what was judged. Every kept tag is written anew from its name
// and attributes. A "<" that starts no tag, a tag left open at the end and a tag longer than
// kMaxTagBytes are escaped as text.
class THtmlSanitizer {
 public:
  static constexpr std::size_t kMaxTagBytes = 16 * 1024;

  // The safe text of the next block; what may still belong to a tag is held back.
  std::string Feed(std::string_view block);
  // What is held back, made safe; the sanitizer then starts afresh.
  std::string Finish();

 private:
  enum class State { Text, Tag, Comment, RawText };
  void TagChar(char c, std::string& out);
  void EndTag(std::string& out);
  void RawChar(char c);
  void CommentChar(char c, std::string& out);

  State state_ = State::Text;
  std::string tag_;          // the tag being read, from its "<"
  char quote_ = 0;           // the quote a tag's attribute value is in
  bool commentSafe_ = true;  // the comment read so far may be kept
  std::string rawEnd_;       // "</script" while inside such an element
  std::string rawTail_;      // the last bytes of raw text, to meet its end tag across blocks
};
