/*
 * Checks the text helpers for replacing, searching, splitting, trimming, encoding and number
 * conversion, mostly by tables of inputs and results. Positions count from 1 and 0 means not
 * found. Where a helper writes to its arguments, the test first fills them with a value no case
 * expects, so an output left untouched shows up. The wildcard search is also compared with a plain
 * scan on random texts.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <random>

#include "support/expect_error.h"

namespace {

using testing_support::ExpectError;

struct ReplaceCase {
  std::string text, old, neu, expected;
};

TEST(Replace, OnePassWithoutOverlap) {
  // The lengths sit on both sides of the limit: a49 with "?" is a pattern of 50 characters and
  // literal, a50 with "?" has 51 and its "?" matches the "b".
  const std::string a49(49, 'a'), a50(50, 'a');
  const ReplaceCase cases[] = {
      {"aaaa", "aa", "a", "aa"},        // never rescans what it produced
      {"a.b.c", ".", "..", "a..b..c"},  // inserted text is not searched again
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
      {"Abc", "a", "x", "Abc"},  // case-sensitive
      {"xyz", "xyz", "", ""},
      // up to 50 characters "?" is literal, beyond that it matches any character
      {a49 + "b", a49 + "?", "X", a49 + "b"},
      {a50 + "bc", a50 + "?", "X", "Xc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Replace(c.text, c.old, c.neu), c.expected) << c.text << " / " << c.old;
}

struct ReplaceMVCase {
  std::string text, old, neu;
  int start;
  bool caseSensitive, all;
  std::string expected;
  int count;
};

TEST(ReplaceMV, StartCaseAndCount) {
  const std::string path = "<WORKSPACE>\\data\\<WORKSPACE>.txt";
  // Start 0 works like 1. From 2 the first "<" is already passed, so only the second <WORKSPACE>
  // is replaced; from 100, behind the end, the text comes back unchanged.
  const ReplaceMVCase cases[] = {
      {path, "<workspace>", "/w", 1, false, false, "/w\\data\\<WORKSPACE>.txt", 1},
      {path, "<workspace>", "/w", 0, false, true, "/w\\data\\/w.txt", 2},
      {path, "<workspace>", "/w", 1, true, true, path, 0},
      {path, "<workspace>", "/w", 2, false, false, "<WORKSPACE>\\data\\/w.txt", 1},
      {path, "<workspace>", "/w", 100, false, true, path, 0},
      {"AbcABC", "b", "x", 1, false, true, "AxcAxC", 2},  // text keeps its own letters
      {"a1b a2b", "a?b", "X", 1, true, true, "X X", 2},
      {"abc", "", "X", 1, false, true, "abc", 0},
  };
  for (const auto& c : cases) {
    // No case expects -1, so a count of 0 proves that ReplaceMV sets it even when nothing matches.
    int count = -1;
    EXPECT_EQ(ReplaceMV(c.text, c.old, c.neu, count, c.start, c.caseSensitive, c.all), c.expected)
        << c.text << " / " << c.old << " from " << c.start;
    EXPECT_EQ(count, c.count) << c.text << " / " << c.old;
  }
}

TEST(StrPosition, FromAndNotFound) {
  // "?" is an ordinary character for StrPosition but matches any one character for StrPositionQ:
  // "a?c" in "xxabcaXc" gives 0 and 3, and from position 4 the latter finds "aXc" at 6.
  struct Case {
    std::string sub, text;
    int from, plain, quick;
  } cases[] = {
      {"b", "abcb", 0, 2, 2},       {"b", "abcb", 3, 4, 4},   {"b", "abcb", 5, 0, 0},
      {"", "abc", 1, 0, 0},         {"abcd", "abc", 1, 0, 0}, {"a?c", "xxabcaXc", 1, 0, 3},
      {"a?c", "xxabcaXc", 4, 0, 6}, {"?", "x", 1, 0, 1},      {"?", "", 1, 0, 0},
      {"a?c", "xa?c", 1, 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrPosition(c.sub, c.text, c.from), c.plain) << c.sub << " in " << c.text;
    EXPECT_EQ(StrPositionQ(c.sub, c.text, c.from), c.quick) << c.sub << " in " << c.text;
  }
}

// The skip table must never jump over a match; compare with a plain scan on many small texts
// over a tiny alphabet, where near-matches are frequent.
TEST(StrPosition, QuickSearchAgreesWithScan) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Lengths run from 0 to maxLen. The alphabet needs at least four characters, because the index
  // is taken modulo 4.
  auto word = [&](std::size_t maxLen, const char* alphabet) {
    std::string s(rng() % (maxLen + 1), ' ');
    for (char& c : s) c = alphabet[rng() % 4];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string text = word(30, "abca");
    const std::string sub = word(5, "ab?c");
    const int from = static_cast<int>(rng() % 8);
    int expected = 0;
    // The scan turns the 1-based start into an index, with 0 and 1 both meaning the first
    // character. An empty sub never enters the loop and so expects 0.
    for (std::size_t p = from < 1 ? 0 : from - 1; !sub.empty() && p + sub.size() <= text.size();
         ++p) {
      bool same = true;
      for (std::size_t k = 0; k < sub.size() && same; ++k)
        same = sub[k] == '?' || sub[k] == text[p + k];
      if (same) {
        expected = static_cast<int>(p) + 1;
        break;
      }
    }
    ASSERT_EQ(StrPositionQ(sub, text, from), expected) << sub << " in " << text << " from " << from;
  }
}

TEST(SplitNameValue, FirstEqualsUnlessQuoteOrParenthesisBefore) {
  // A quote or parenthesis counts only before the "=", so a=(b\" still splits. When the split is
  // refused, the name is emptied and the value takes the whole text.
  struct Case {
    std::string text, name, value;
    bool result;
  } cases[] = {
      {"a=b=c", "a", "b=c", true},     {"=v", "", "v", true},
      {"a=(b\"", "a", "(b\"", true},   {"x\"y=z", "", "x\"y=z", false},
      {"f(a=b)", "", "f(a=b)", false}, {"no pair", "", "no pair", false},
  };
  for (const auto& c : cases) {
    std::string name = "old", value = "old";
    EXPECT_EQ(SplitNameValue(c.text, name, value), c.result) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(SplitToList, TrimsTextButNotPieces) {
  using L = std::vector<std::string>;
  // The whole text is trimmed before it is cut, so the first case is split as "a,b ,,c,": "b "
  // keeps its blank and the last comma leaves an empty piece. Blank text gives no pieces, not one
  // empty one.
  struct Case {
    std::string text, sep;
    L expected;
  } cases[] = {
      {" \ta,b ,,c,\r\n", ",", {"a", "b ", "", "c", ""}},
      {"", ",", {}},
      {" \t\r\n", ",", {}},
      {"one", ",", {"one"}},
      {"a<>b", "<>", {"a", "b"}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards: the list is replaced, not added to.
    L list = {"stale"};
    SplitToList(c.text, c.sep, list);
    EXPECT_EQ(list, c.expected) << c.text;
  }
}

TEST(TextHelpers, CutsTrimsAndCase) {
  EXPECT_EQ(LeftStr("abcdef", 2), "ab");
  EXPECT_EQ(LeftStr("ab", 5), "ab");
  EXPECT_EQ(LeftStr("ab", -1), "");
  EXPECT_EQ(RightStr("abcdef", 2), "ef");
  EXPECT_EQ(RightStr("ab", 5), "ab");
  EXPECT_EQ(TrimBlanks(" \t\rx y\n \t"), "\rx y\n");  // only spaces and tabs
  EXPECT_EQ(Trim(" \t\rx y\n \t"), "x y");
  EXPECT_EQ(UpperCase("abcŽ"), "ABCŽ");
  EXPECT_EQ(LowerCase("ABC"), "abc");
  EXPECT_TRUE(SameText("Drives", "DRIVES"));
  EXPECT_FALSE(SameText("Drive", "Drives"));
}

TEST(TextLines, EveryLineEndAndNoLineAfterTheLast) {
  using L = std::vector<std::string>;
  EXPECT_EQ(TextLines(""), L{});
  EXPECT_EQ(TextLines("OK"), L{"OK"});
  EXPECT_EQ(TextLines("OK\r\n"), L{"OK"});
  EXPECT_EQ(TextLines("OK\r\n\r\n"), (L{"OK", ""}));
  EXPECT_EQ(TextLines("a\nb\rc\r\nd"), (L{"a", "b", "c", "d"}));
  // Only CR LF in that order is one line end; LF CR is two, with an empty line between.
  EXPECT_EQ(TextLines("a\n\rb"), (L{"a", "", "b"}));
  // The length is given because the string would otherwise end at the zero byte.
  EXPECT_EQ(TextLines(std::string("a\0b\n", 4)), L{std::string("a\0b", 3)});
}

TEST(URLEncode, SpacesQuotesPlusAndHighBytes) {
  // "+" is encoded so that it cannot be read as a space, while "&=%/?" pass through.
  const std::pair<std::string, std::string> cases[] = {
      {"a b+c", "a%20b%2Bc"},
      {"\"&=%/?", "%22&=%/?"},
      // one %XX per Czech letter: the text goes out in Windows-1250
      {"Žluťoučký kůň", "%8Elu%9Dou%E8k%FD%20k%F9%F2"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(URLEncode(text), expected) << text;
}

TEST(StrToInt, DecimalAndHexadecimal) {
  // Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1, but decimal stops at 2147483647. A
  // leading blank is accepted, a trailing one is not.
  const std::pair<std::string, int> good[] = {
      {"12", 12},
      {"-5", -5},
      {"+5", 5},
      {" 7", 7},
      {"$1F", 31},
      {"0x1f", 31},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [s, v] : good) EXPECT_EQ(StrToInt(s), v) << s;
  for (const std::string bad :
       {"", "abc", "12a", "7 ", "0x", "$", "-", "2147483648", "$100000000"}) {
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
    EXPECT_EQ(StrToIntDef(bad, 42), 42) << bad;
  }
  ExpectError<EConvertError>([] { StrToInt("abc"); }, "'abc' is not a valid integer value");
}

}  // namespace
