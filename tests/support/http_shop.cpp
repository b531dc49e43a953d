/*
 * Runs the shop page fixture as a child process and reads back the requests it recorded. The
 * constructors lead to one that writes the pages file, builds the command line and waits for the
 * port. Requests() parses the record file line by line: JsonReader turns a line into a JsonValue
 * tree, whose members are copied into a RecordedRequest.
 */
#include "support/http_shop.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "util/text.h"

namespace testing_support {

namespace {

// Just enough JSON for the fixture's record lines: objects, arrays, strings, numbers, literals.
struct JsonValue {
  // Numbers, true and false are kept as Text with their characters unchanged.
  enum Kind { Null, Text, Array, Object } kind = Null;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // A missing key gives a shared Null value with empty text and lists, so callers can read .text
  // or loop over .items without checking first. With a repeated key the first one wins.
  const JsonValue& operator[](const std::string& key) const {
    static const JsonValue none;
    for (const auto& [k, v] : members)
      if (k == key) return v;
    return none;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}

  // Reads one value at i_ and leaves i_ just behind it, calling itself for nested values. Text
  // after the value is not looked at.
  JsonValue Value() {
    Skip();
    JsonValue v;
    if (Peek() == '{') {
      v.kind = JsonValue::Object;
      ++i_;
      // Peek throws at the end of the text, so an object that is never closed ends in an
      // exception.
      for (Skip(); Peek() != '}'; Skip()) {
        std::string key = String();
        Skip();
        Expect(':');
        v.members.emplace_back(key, Value());
        Skip();
        // The comma is optional here, so {"a":1,} is read like {"a":1}.
        if (Peek() == ',') ++i_;
        Skip();
      }
      ++i_;
    } else if (Peek() == '[') {
      v.kind = JsonValue::Array;
      ++i_;
      for (Skip(); Peek() != ']'; Skip()) {
        v.items.push_back(Value());
        Skip();
        if (Peek() == ',') ++i_;
        Skip();
      }
      ++i_;
    } else if (Peek() == '"') {
      v.kind = JsonValue::Text;
      v.text = String();
    } else {
      v.kind = JsonValue::Text;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                                s_[i_] == '.' || s_[i_] == '+'))
        v.text += s_[i_++];
      // A bare null becomes the default value, while 200 stays Text "200".
      if (v.text == "null") v = JsonValue{};
    }
    return v;
  }

 private:
  char Peek() const {
    if (i_ >= s_.size()) throw std::runtime_error("JSON ends early");
    return s_[i_];
  }
  // Stops quietly at the end of the text, unlike Peek, so it may be called after the last value.
  void Skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  void Expect(char c) {
    if (Peek() != c) throw std::runtime_error(std::string("JSON: expected ") + c);
    ++i_;
  }
  std::string String() {
    Expect('"');
    std::string out;
    for (char c = Peek(); c != '"'; c = Peek()) {
      ++i_;
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = Peek();
      ++i_;
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          // The fixture writes everything else as it stands (UTF-8): only control characters
          // come escaped.
          unsigned long cp = std::stoul(s_.substr(i_, 4), nullptr, 16);
          // From 0x80 on, UTF-8 needs several bytes, and the line below appends just one.
          if (cp >= 0x80) throw std::runtime_error("JSON: unexpected escape");
          out += static_cast<char>(cp);
          // i_ already stands behind the 'u', so this passes the four hex digits.
          i_ += 4;
          break;
        }
        default:
          // Covers the escaped quote, backslash and slash, which stand for themselves.
          out += e;
      }
    }
    ++i_;
    return out;
  }

  // A reference, so the string must outlive the reader.
  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (SameText(k, name)) return v;
  return {};
}

// Tells a header sent with an empty value from one that is absent; Header() returns "" for both.
bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (SameText(k, name)) return true;
  return false;
}

ShopHttpServer::ShopHttpServer(const ShopPages& pages, bool onlyPages)
    : ShopHttpServer(pages, onlyPages, {}) {}

ShopHttpServer::ShopHttpServer(const ShopPages& pages, const std::string& tlsCert,
                               const std::string& tlsKey)
    : ShopHttpServer(pages, false, {"--tls-cert", tlsCert, "--tls-key", tlsKey}) {}

ShopHttpServer::ShopHttpServer(const ShopPages& pages, bool onlyPages,
                               const std::vector<std::string>& extraArgs) {
  std::vector<std::string> argv{kPython, FixturePath("shop_http.py"), "--record",
                                dir_ / "requests.jsonl"};
  // The file has to be complete before the child starts, since its path goes on the command line.
  if (!pages.Empty()) {
    WriteFileBytes(dir_ / "pages.json", pages.Json());
    argv.insert(argv.end(), {"--pages", dir_ / "pages.json"});
  }
  if (onlyPages) argv.push_back("--only-pages");
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  process_ = std::make_unique<ChildProcess>(argv);
  port_ = process_->WaitForPort();
}

// Reads the whole file again at each call, so the result is a snapshot and later requests need a
// new call.
std::vector<RecordedRequest> ShopHttpServer::Requests() const {
  std::vector<RecordedRequest> out;
  std::istringstream lines(ReadFileOr(dir_.Path() / "requests.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    JsonValue v = JsonReader(line).Value();
    RecordedRequest r;
    r.method = v["method"].text;
    r.target = v["target"].text;
    r.version = v["version"].text;
    r.path = v["path"].text;
    r.query = v["query"].text;
    r.body = v["body"].text;
    // Takes only entries that are name and value pairs and keeps their order, including repeated
    // names.
    for (const JsonValue& h : v["headers"].items)
      if (h.items.size() == 2) r.headers.emplace_back(h.items[0].text, h.items[1].text);
    // If a name occurs twice among the members, the later value replaces the earlier one.
    for (const auto& [k, f] : v["fields"].members) r.fields[k] = f.text;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace testing_support
