// Which logins count as the same for the run's record of refused logins: one server and one
// user, however the address writes them.
#include <gtest/gtest.h>

#include "transfer/login_refusals.h"

namespace {

struct IdentityCase {
  const char* a;
  const char* b;
  bool same;
};

std::string Of(const std::string& text) {
  // "protocol host user", the port written in the host or 21 by default.
  const std::size_t first = text.find(' ');
  const std::size_t second = text.find(' ', first + 1);
  return TLoginRefusals::Identity(text.substr(0, first), text.substr(first + 1, second - first - 1),
                                  21, text.substr(second + 1));
}

TEST(LoginRefusals, IdentityIsServerPortAndUser) {
  const IdentityCase cases[] = {
      {"ftp Shop.Example shop", "ftp shop.example:21 shop", true},
      {"ftp shop.example shop", "ftp shop.example:2121 shop", false},
      {"ftp shop.example shop", "ftp shop.example Shop", false},
      {"ftp shop.example shop", "sftp shop.example shop", false},
      {"ftp [::1] shop", "ftp [::1]:21 shop", true},
      {"ftp [::1]:2121 shop", "ftp [::1]:21 shop", false},
      {"ftp ::1 shop", "ftp ::1 shop", true},
      {"ftp 127.0.0.1:0 shop", "ftp 127.0.0.1 shop", true},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(Of(c.a) == Of(c.b), c.same);
  }
}

TEST(LoginRefusals, ARecordedRefusalIsRaisedAgainWithItsCause) {
  TLoginRefusals record;
  const std::string shop = Of("ftp shop.example shop");
  record.Check(shop);  // nothing recorded: returns
  record.Note(shop, ELoginRefused("FTP", 530, "530 Login incorrect."));
  try {
    record.Check(shop);
    ADD_FAILURE() << "no refusal raised";
  } catch (const ELoginRefused& e) {
    EXPECT_EQ(e.Protocol, "FTP");
    EXPECT_EQ(e.Code, 530);
    EXPECT_EQ(e.Message(), "530 Login incorrect.");
  }
  record.Check(Of("ftp shop.example other"));  // another user is still asked
}

TEST(LoginRefusals, TheRecordStaysBounded) {
  TLoginRefusals record;
  for (std::size_t i = 0; i < TLoginRefusals::kMaxEntries + 10; ++i)
    record.Note(Of("ftp h" + std::to_string(i) + " u"), ELoginRefused("FTP", 530, "530 No."));
  EXPECT_THROW(record.Check(Of("ftp h0 u")), ELoginRefused);
  // Beyond the bound a server is asked again, as it would be without the record.
  EXPECT_NO_THROW(record.Check(Of("ftp h" + std::to_string(TLoginRefusals::kMaxEntries) + " u")));
}

}  // namespace
