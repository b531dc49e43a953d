#include "util/secret_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskSecrets, PasswordsInAddressesAndFields) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"ftp://barsftp:heslo@shop.example/data/x.txt", "ftp://barsftp:***@shop.example/data/x.txt"},
      {"Zdroj : sftp://jan:tajne@[::1]:22/a;b", "Zdroj : sftp://jan:***@[::1]:22/a;b"},
      {"a password with @ in it: ftp://u:p@ss@host:21/f",
       "a password with @ in it: ftp://u:***@host:21/f"},
      {"two: ftp://a:1@h/x and FTP://b:2@i", "two: ftp://a:***@h/x and FTP://b:***@i"},
      {"<a href=\"ftp://a:1@h\">", "<a href=\"ftp://a:***@h\">"},
      {"no password: ftp://anonymous@h/x", "no password: ftp://anonymous@h/x"},
      {"a port only: http://h:8080/x?u=a@b", "a port only: http://h:8080/x?u=a@b"},
      {"ftp://h/path@x and then:y@z", "ftp://h/path@x and then:y@z"},
      {"Location: http://h/ok.php?a=1&pass=tajne&b=2",
       "Location: http://h/ok.php?a=1&pass=***&b=2"},
      {"PASS=x\r\nPass=y", "PASS=***\r\nPass=***"},
      {"<a href=\"x?pass=tajne\">y</a>", "<a href=\"x?pass=***\">y</a>"},
      {"PASS ******", "PASS ******"},
      {"ze stránky /x?pass=***.<br>", "ze stránky /x?pass=***.<br>"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.shown) << c.text;
}

}  // namespace
