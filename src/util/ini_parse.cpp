// The in-memory half of TMyIniFIle: reading INI bytes into sections and changing one value
// while every other byte stays where it was.
#include "util/ini_parse.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

struct Line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\r\n", "\n", "\r" or "" for a last line without one
};

// A line ends at CR LF, LF or a bare CR: a file whose last line ends in CR alone (as some editors
// and scripts leave it) keeps that line's value.
std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    const std::size_t stop = bytes.find_first_of("\r\n", begin);
    if (stop == std::string_view::npos) {
      lines.push_back({bytes.substr(begin), {}});
      break;
    }
    const std::size_t next =
        bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n' ? stop + 2
                                                                                  : stop + 1;
    lines.push_back({bytes.substr(begin, stop - begin), bytes.substr(stop, next - stop)});
    begin = next;
  }
  return lines;
}

std::string_view TrimView(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The section name of a header line, or false when the line is no header.
bool SectionHeader(std::string_view line, std::string_view& name) {
  const std::string_view t = TrimView(line);
  if (t.empty() || t.front() != '[') return false;
  const std::size_t close = t.find(']');
  name = TrimView(t.substr(1, close == std::string_view::npos ? t.npos : close - 1));
  return true;
}

// Key and value of a "key=value" line; comments and lines without "=" are no entries.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = TrimView(line);
  if (t.empty() || t.front() == ';') return false;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimView(t.substr(0, eq));
  if (key.empty()) return false;
  value = TrimView(t.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return true;
}

bool SameName(std::string_view bytes, const std::string& utf8) {
  return SameText(Cp1250ToUtf8(bytes), utf8);
}

// A value that spans lines would turn its second line into a key or section of its own.
std::string OneLine(const std::string& text) {
  std::string s = Utf8ToCp1250(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

std::vector<IniSection> ParseIni(std::string_view bytes) {
  std::vector<IniSection> sections;
  for (const Line& line : SplitLines(bytes)) {
    std::string_view name, key, value;
    if (SectionHeader(line.text, name)) {
      sections.push_back({Cp1250ToUtf8(name), {}});
    } else if (!sections.empty() && KeyLine(line.text, key, value)) {
      sections.back().entries.push_back({Cp1250ToUtf8(key), Cp1250ToUtf8(value)});
    }
  }
  return sections;
}

std::string SetIniValue(std::string_view bytes, const std::string& section, const std::string& key,
                        const std::string& value) {
  const std::vector<Line> lines = SplitLines(bytes);
  const std::string keyLine = OneLine(key) + "=" + OneLine(value);

  // The first section of that name wins, as it does when reading.
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
    std::string_view name;
    if (SectionHeader(lines[i].text, name) && SameName(name, section)) header = i;
  }

  std::size_t replace = lines.size();  // line to replace
  std::size_t after = header;          // else the line after which the key goes
  if (header < lines.size()) {
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
      std::string_view name, k, v;
      if (SectionHeader(lines[i].text, name)) break;
      if (KeyLine(lines[i].text, k, v) && SameName(k, key)) {
        replace = i;
        break;
      }
      if (!TrimView(lines[i].text).empty()) after = i;
    }
  }

  std::string out;
  out.reserve(bytes.size() + keyLine.size() + section.size() + 8);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == replace) {
      out += keyLine;
      out += lines[i].end;
      continue;
    }
    out += lines[i].text;
    if (header < lines.size() && replace == lines.size() && i == after) {
      out += lines[i].end.empty() ? std::string_view("\r\n") : lines[i].end;
      out += keyLine;
      out += "\r\n";
      continue;
    }
    out += lines[i].end;
  }
  if (header == lines.size()) {
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    out.append("[").append(OneLine(section)).append("]\r\n").append(keyLine).append("\r\n");
  }
  return out;
}

const IniSection* FindSection(const std::vector<IniSection>& sections, const std::string& section) {
  for (const IniSection& s : sections)
    if (SameText(s.name, section)) return &s;
  return nullptr;
}

const IniEntry* FindEntry(const std::vector<IniSection>& sections, const std::string& section,
                          const std::string& key) {
  const IniSection* s = FindSection(sections, section);
  if (!s) return nullptr;
  for (const IniEntry& e : s->entries)
    if (SameText(e.key, key)) return &e;
  return nullptr;
}
