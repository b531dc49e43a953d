#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A page table for tests/fixtures/shop_http.py, written as the answers it gives:
//   ShopPages().Page("/moved.asp").Status(302).Header("Location", "...").Body("moved")
// Each call after Page sets a key of that page's entry; Json() is the table the fixture reads.
class ShopPages {
 public:
  ShopPages& Page(const std::string& path);
  ShopPages& Status(int code);
  ShopPages& Header(const std::string& name, const std::string& value);
  ShopPages& Body(const std::string& text);
  // Lines joined with CR LF by the fixture.
  ShopPages& BodyLines(const std::vector<std::string>& lines);
  // The Content-Type header; a UTF-8 one sends the body in UTF-8 (else Windows-1250).
  ShopPages& ContentType(const std::string& value);
  // Sent as it stands instead of a whole HTTP answer.
  ShopPages& Raw(const std::string& text);

  std::string Json() const;
  bool Empty() const { return pages_.empty(); }

 private:
  struct Entry {
    std::string path;
    std::vector<std::pair<std::string, std::string>> keys;  // name, JSON value
    std::vector<std::string> headers;                       // JSON [name, value] pairs
  };
  ShopPages& Key(const std::string& name, const std::string& jsonValue);

  std::vector<Entry> pages_;
};

}  // namespace testing_support
