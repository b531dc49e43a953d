#include "util/cp1250.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/process.h"

namespace {

TEST(Cp1250, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1250(Cp1250ToUtf8(all)), all);
}

// Python's codec is an independent reference for the 123 defined upper bytes; the five it
// leaves undefined must come out as the C1 control of the same number.
TEST(Cp1250, UpperHalfMatchesPythonCodec) {
  const std::string script =
      "import sys\n"
      "out = ''\n"
      "for b in range(128, 256):\n"
      "    try: out += bytes([b]).decode('cp1250')\n"
      "    except UnicodeDecodeError: out += chr(b)\n"
      "sys.stdout.buffer.write(out.encode('utf-8'))\n";
  const std::string cmd = std::string(testing_support::kPython) + " -c \"" + script + "\"";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string expected;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) expected.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::string upper;
  for (int b = 128; b < 256; ++b) upper += static_cast<char>(b);
  EXPECT_EQ(Cp1250ToUtf8(upper), expected);
}

TEST(Cp1250, UnmappableAndMalformedBecomeQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"€Šžů", "\x80\x8A\x9E\xF9"},
      {"\u0081\u0098", "\x81\x98"},
      {"日x", "?x"},
      {"\u0080", "?"},          // a C1 control the code page does not stand for
      {"\xC3", "?"},            // cut off
      {"\xE2\x82", "??"},       // cut off three-byte form
      {"\xC0\x80", "??"},       // overlong
      {"\xED\xA0\x80", "???"},  // surrogate
      {"\xF0\x9F\x98\x80", "?"},
  };
  for (const auto& [utf8, bytes] : cases) EXPECT_EQ(Utf8ToCp1250(utf8), bytes) << utf8;
}

}  // namespace
