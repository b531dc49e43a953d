#include "net/ip_misc.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  std::string url, protocol, user, password, host, port, path;
};

TEST(ParseURL, Parts) {
  const UrlCase cases[] = {
      {"", "", "", "", "", "", ""},
      {"shop.example", "", "", "", "shop.example", "", ""},
      {"shop.example:2121", "", "", "", "shop.example", "2121", ""},
      {"ftp://shop.example:21/data/x.txt", "ftp", "", "", "shop.example", "21", "/data/x.txt"},
      {"http://shop.example", "http", "", "", "shop.example", "", ""},
      {"http://shop.example/", "http", "", "", "shop.example", "", "/"},
      {"ftp://jan:tajne@shop.example:21/in", "ftp", "jan", "tajne", "shop.example", "21", "/in"},
      {"ftp://jan@shop.example/in", "ftp", "jan", "", "shop.example", "", "/in"},
      // the password may hold ":" (the user part splits at its first one)
      {"ftp://jan:a:b@h/", "ftp", "jan", "a:b", "h", "", "/"},
      // an "@" after the last ":" ends the user part; the host keeps what follows it
      {"jan:x@proxy", "", "jan", "x", "proxy", "", ""},
      {"MailTo:jan@shop.example", "mailto", "jan", "", "shop.example", "", ""},
      // backslashes are no separators: callers turn them into "/" first
      {"shop.example\\data\\x.txt", "", "", "", "shop.example\\data\\x.txt", "", ""},
      // only the authority is split; ":" and "@" in the path stay there
      {"http://h/a:b@c", "http", "", "", "h", "", "/a:b@c"},
      {"h:", "", "", "", "h", "", ""},
      {":21", "", "", "", "", "21", ""},
      {"@", "", "", "", "", "", ""},
      {"://x", "", "", "", "x", "", ""},
  };
  for (const auto& c : cases) {
    UrlCase out{c.url, "old", "old", "old", "old", "old", "old"};
    ParseURL(c.url, out.protocol, out.user, out.password, out.host, out.port, out.path);
    EXPECT_EQ(out.protocol, c.protocol) << c.url;
    EXPECT_EQ(out.user, c.user) << c.url;
    EXPECT_EQ(out.password, c.password) << c.url;
    EXPECT_EQ(out.host, c.host) << c.url;
    EXPECT_EQ(out.port, c.port) << c.url;
    EXPECT_EQ(out.path, c.path) << c.url;
  }
}

TEST(PosOfOccurrence, FromEitherEnd) {
  struct Case {
    std::string sub, text;
    int n, expected;
  } cases[] = {
      {".", "a.b.c", 1, 2},
      {".", "a.b.c", 2, 4},
      {".", "a.b.c", 3, 6},  // fewer than n: past the end
      {".", "a.b.c", -1, 4},
      {".", "a.b.c", -2, 2},
      {".", "a.b.c", -3, 0},
      {".", "a.b.c", 0, 0},
      {",", "227 Entering (127,0,0,1,200,10)", 4, 24},
      {"ab", "ab", -1, 1},
      {"abc", "ab", -1, 0},
      {"x", "", 1, 1},
      {"x", "", -1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PosOfOccurrence(c.sub, c.text, c.n), c.expected)
        << c.sub << " in " << c.text << " n=" << c.n;
}

}  // namespace
