#include "util/html_sanitizer.h"

#include "util/html_references.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// The cast matters: the cctype functions are undefined for negative values, which bytes from 0x80
// up have where char is signed.
bool IsLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Elements dropped with everything inside them, and tags dropped on their own: frames and
// plug-ins, what changes the page's address or base, forms (their action and their buttons'
// formaction would send the reader somewhere), and SVG animation, which can set an address
// (an href, or the values of one) after any check of the written one.
constexpr std::array<std::string_view, 2> kRawElements = {"script", "style"};
constexpr std::array kDroppedTags = {
    std::string_view("iframe"),        std::string_view("frame"),
    std::string_view("frameset"),      std::string_view("object"),
    std::string_view("embed"),         std::string_view("applet"),
    std::string_view("base"),          std::string_view("meta"),
    std::string_view("link"),          std::string_view("param"),
    std::string_view("noscript"),      std::string_view("portal"),
    std::string_view("form"),          std::string_view("isindex"),
    std::string_view("animate"),       std::string_view("set"),
    std::string_view("animatemotion"), std::string_view("animatetransform"),
    std::string_view("animatecolor"),  std::string_view("discard"),
    std::string_view("handler"),       std::string_view("listener")};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The decoded value as a browser reads an address, and harder: blanks, control characters and
// everything past ASCII gone (a browser drops only some of them, so more is judged, never less),
// lower case.
std::string AddressOf(std::string_view decoded) {
  std::string out;
  for (char c : decoded) {
    const auto u = static_cast<unsigned char>(c);
    if (u > ' ' && u < 127) out += static_cast<char>(std::tolower(u));
  }
  return out;
}

bool IsActiveAttribute(const std::string& name, std::string_view decoded) {
  if (name.starts_with("on") || name == "srcdoc" || name == "formaction" || name == "action")
    return true;
  const std::string address = AddressOf(decoded);
  for (std::string_view scheme : {"javascript:", "vbscript:", "data:", "livescript:", "mocha:"})
    if (address.starts_with(scheme)) return true;
  return name == "style" && (address.find("expression(") != std::string::npos ||
                             address.find("script:") != std::string::npos ||
                             address.find("behavior") != std::string::npos ||
                             address.find("binding") != std::string::npos);
}

// The name is in lower case, ready for the lookups in EndTag, and empty when no name follows "<"
// or "</".
struct TParsedTag {
  bool closing = false;
  std::string name;
  std::string rebuilt;  // the tag with its safe attributes only
};

// tag: from "<" to ">" inclusive.
TParsedTag ParseTag(const std::string& tag) {
  TParsedTag parsed;
  std::size_t i = 1;
  if (tag[i] == '/') {
    parsed.closing = true;
    ++i;
  }
  const std::size_t nameStart = i;
  while (i < tag.size() &&
         (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '-' || tag[i] == ':'))
    ++i;
  parsed.name = Lower(std::string_view(tag).substr(nameStart, i - nameStart));
  parsed.rebuilt = (parsed.closing ? "</" : "<") + parsed.name;
  const std::size_t end = tag.size() - 1;  // the ">"
  bool selfClosing = false;
  while (i < end) {
    const char c = tag[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/') {
      selfClosing = c == '/';
      ++i;
      continue;
    }
    selfClosing = false;
    const std::size_t attrStart = i;
    while (i < end && tag[i] != '=' && tag[i] != '/' && tag[i] != '>' &&
           !std::isspace(static_cast<unsigned char>(tag[i])))
      ++i;
    // A ">" inside the tag (its reader kept it for a quote that opened no value) starts no
    // name: it is passed over, or the tag would be read for ever.
    if (i == attrStart && tag[i] == '>') {
      ++i;
      continue;
    }
    const std::string attr = Lower(std::string_view(tag).substr(attrStart, i - attrStart));
    while (i < end && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    std::string value;
    bool hasValue = false;
    if (i < end && tag[i] == '=') {
      hasValue = true;
      ++i;
      while (i < end && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i < end && (tag[i] == '"' || tag[i] == '\'')) {
        const char q = tag[i++];
        const std::size_t close = std::min(tag.find(q, i), end);
        value = tag.substr(i, close - i);
        i = close + 1;
      } else {
        const std::size_t valueStart = i;
        while (i < end && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = tag.substr(valueStart, i - valueStart);
      }
    }
    const bool nameOk = !attr.empty() && std::all_of(attr.begin(), attr.end(), [](char a) {
      return std::isalnum(static_cast<unsigned char>(a)) || a == '-' || a == '_' || a == ':';
    });
    // Judged as the browser will read it, and written so that it reads exactly that.
    const TAttributeValue read = DecodeAttributeValue(value);
    if (!nameOk || parsed.closing || IsActiveAttribute(attr, read.Decoded)) continue;
    parsed.rebuilt += " " + attr;
    if (hasValue) parsed.rebuilt += "=\"" + read.Rebuilt + "\"";
  }
  parsed.rebuilt += selfClosing ? " />" : ">";
  return parsed;
}

}  // namespace

// Goes character by character, so the "&" of an entity it has just written is not escaped again.
// Quotes stay as they are, which suits text but not attribute values.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A tag may be cut anywhere between blocks: Feed("a<b") returns "a", and Feed(">c") then returns
// "<b>c".
std::string THtmlSanitizer::Feed(std::string_view block) {
  std::string out;
  for (char c : block) {
    switch (state_) {
      case State::Text:
        if (c == '<') {
          state_ = State::Tag;
          tag_ = "<";
          quote_ = 0;
        } else {
          out += c;
        }
        break;
      case State::Tag:
        TagChar(c, out);
        break;
      case State::Comment:
        CommentChar(c, out);
        break;
      case State::RawText:
        RawChar(c);
        break;
    }
  }
  return out;
}

void THtmlSanitizer::TagChar(char c, std::string& out) {
  if (tag_.size() == 1 && !IsLetter(c) && c != '/' && c != '!' && c != '?') {
    // "a < b": no tag.
    out += "&lt;";
    state_ = State::Text;
    if (c == '<') {
      // The first "<" has gone out as text, and tag_ still holds a "<" that now stands for the
      // second: "<<b>" gives "&lt;<b>".
      state_ = State::Tag;
      return;
    }
    out += EscapeHtml(std::string_view(&c, 1));
    return;
  }
  tag_ += c;
  if (tag_ == "<!--") {
    state_ = State::Comment;
    // From here tag_ holds only what follows "<!--", which is why CommentChar can compare it with
    // ">" and "->".
    tag_.clear();
    commentSafe_ = true;
    return;
  }
  // A ">" inside quotes does not end the tag, as in title="x>y". A quote mark counts only after an
  // "=", so a stray apostrophe before one opens nothing.
  if (quote_ != 0) {
    if (c == quote_) quote_ = 0;
  } else if ((c == '"' || c == '\'') && tag_.find('=') != std::string::npos) {
    quote_ = c;
  } else if (c == '>') {
    EndTag(out);
    return;
  }
  // Limits the memory used when a quote or tag is never closed: what was collected goes out as
  // text and reading goes on in the Text state.
  if (tag_.size() > kMaxTagBytes) {
    out += EscapeHtml(tag_);
    tag_.clear();
    state_ = State::Text;
  }
}

void THtmlSanitizer::EndTag(std::string& out) {
  // Set first, so that each return below leaves the Text state in force; only an opening script or
  // style tag changes it again.
  state_ = State::Text;
  const std::string tag = std::move(tag_);
  tag_.clear();
  if (tag[1] == '!' || tag[1] == '?') return;  // doctype, processing instruction
  const TParsedTag parsed = ParseTag(tag);
  if (parsed.name.empty()) {
    out += EscapeHtml(tag);
    return;
  }
  if (OneOf(kRawElements, parsed.name)) {
    // A closing tag met here has no open element, so it is dropped alone. A self-closed
    // "<script/>" still starts the raw text.
    if (!parsed.closing) {
      state_ = State::RawText;
      rawEnd_ = "</" + parsed.name;
      rawTail_.clear();
    }
    return;
  }
  if (OneOf(kDroppedTags, parsed.name)) return;
  out += parsed.rebuilt;
}

// A comment ends as a browser ends it: "<!-->" and "<!--->" at once, otherwise at "-->" or
// "--!>". One that holds no "<" or ">" (the answers' directives) is kept as it came; any other
// is dropped, for old browsers run scripts in some comments.
void THtmlSanitizer::CommentChar(char c, std::string& out) {
  tag_ += c;
  if (c == '<' || tag_.size() > kMaxTagBytes) commentSafe_ = false;
  const bool ended = (c == '>' && (tag_ == ">" || tag_ == "->" || tag_.ends_with("-->") ||
                                   tag_.ends_with("--!>")));
  if (c == '>' && !ended) commentSafe_ = false;
  // The trimmed tail keeps four characters, enough for the longest ending "--!>" and too many to
  // be taken for ">" or "->", which count only right after "<!--".
  if (!ended) {
    // Only the end matters once the comment is dropped.
    if (!commentSafe_ && tag_.size() > 8) tag_.erase(0, tag_.size() - 4);
    return;
  }
  if (commentSafe_ && tag_ != ">" && tag_ != "->") out += "<!--" + tag_;
  tag_.clear();
  state_ = State::Text;
}

// Inside a script or style element everything is dropped up to its end tag.
void THtmlSanitizer::RawChar(char c) {
  if (rawTail_.size() == rawEnd_.size()) {
    // The end tag's name was met: its ">" ends the element.
    if (c == '>') {
      state_ = State::Text;
      rawTail_.clear();
    }
    return;
  }
  rawTail_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "<" occurs only at the start of the end tag, so after a mismatch a new match can begin only
  // with the current character: in "<</script>" the second "<" starts it.
  if (!rawEnd_.starts_with(rawTail_)) rawTail_ = c == '<' ? "<" : "";
}

// An unfinished tag comes back as escaped text, while an open comment or script is dropped. The
// reset lets the object take another document; commentSafe_ and rawEnd_ are set whenever their
// state is entered.
std::string THtmlSanitizer::Finish() {
  std::string out;
  if (state_ == State::Tag) out = EscapeHtml(tag_);
  state_ = State::Text;
  tag_.clear();
  rawTail_.clear();
  quote_ = 0;
  return out;
}
