/*
 * Gathers pages and their keys as ready JSON text, in the order they were set, and joins them into
 * one object. Page opens an entry and the setters after it write to the last one, so a setter
 * called before any Page throws std::logic_error. Json() only reads the entries and can be called
 * again after more were added.
 */
#include "support/shop_pages.h"

#include <stdexcept>

#include "util/json_text.h"

namespace testing_support {

ShopPages& ShopPages::Page(const std::string& path) {
  pages_.push_back(Entry{path, {}, {}});
  return *this;
}

// jsonValue goes into the output as it stands, so callers encode it first: Status(302) passes the
// bare number, Body a quoted string. An earlier key of the same name isn't replaced.
ShopPages& ShopPages::Key(const std::string& name, const std::string& jsonValue) {
  if (pages_.empty()) throw std::logic_error("ShopPages: " + name + " before any Page");
  pages_.back().keys.emplace_back(name, jsonValue);
  return *this;
}

ShopPages& ShopPages::Status(int code) {
  return Key("status", std::to_string(code));
}

ShopPages& ShopPages::Header(const std::string& name, const std::string& value) {
  if (pages_.empty()) throw std::logic_error("ShopPages: header before any Page");
  pages_.back().headers.push_back("[" + JsonString(name) + "," + JsonString(value) + "]");
  return *this;
}

ShopPages& ShopPages::Body(const std::string& text) {
  return Key("body", JsonString(text));
}

ShopPages& ShopPages::BodyLines(const std::vector<std::string>& lines) {
  std::string list;
  for (const auto& line : lines) list += (list.empty() ? "" : ",") + JsonString(line);
  return Key("body", "[" + list + "]");
}

ShopPages& ShopPages::ContentType(const std::string& value) {
  return Key("content_type", JsonString(value));
}

ShopPages& ShopPages::Raw(const std::string& text) {
  return Key("raw", JsonString(text));
}

std::string ShopPages::Json() const {
  std::string json;
  for (const auto& page : pages_) {
    std::string entry;
    for (const auto& [name, value] : page.keys)
      entry += (entry.empty() ? "" : ",") + JsonString(name) + ":" + value;
    if (!page.headers.empty()) {
      std::string headers;
      for (const auto& h : page.headers) headers += (headers.empty() ? "" : ",") + h;
      // A page may have several headers, so they are kept apart from the keys and become one list
      // here: [["A","1"],["B","2"]].
      entry += (entry.empty() ? "" : ",") + std::string("\"headers\":[") + headers + "]";
    }
    json += (json.empty() ? "" : ",") + JsonString(page.path) + ":{" + entry + "}";
  }
  return "{" + json + "}";
}

}  // namespace testing_support
