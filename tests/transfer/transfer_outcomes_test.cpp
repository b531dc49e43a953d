// A transfer's outcome from what its client raised: each kind of failure told apart, a refusal
// kept as the server's reply came, and a batch's failures kept to a bound however many lines
// fail.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/login_refused.h"
#include "net/tcpip_errors.h"
#include "platform/files.h"
#include "transfer/transfer_outcomes.h"

namespace {

// A client that only says whether its last refusal meant "not there".
class RefusingClient : public TRemoteClient {
 public:
  // The answer RefusedAsMissing gives; OutcomeOfRaising sets it before anything is raised.
  bool Missing = false;
  void Login() override {}
  void Logout() override {}
  // Stays true even for the broken connection case, so an outcome of ConnectionLost cannot come
  // from this answer.
  bool IsConnected() const override { return true; }
  void CheckConnectionOrLogin() override {}
  void Noop() override {}
  TFtpTransferResult Download(const std::string&, TMemoryStream&, TFtpProgress*, long long,
                              TFtpResumable*, const TNextTransferQuery&) override {
    return {};
  }
  TFtpTransferResult Upload(TMemoryStream&, const std::string&, TFtpProgress*, TUploadStart,
                            TUploadCheck) override {
    return {};
  }
  void CheckStoredSize(const std::string&, long long) override {}
  void Delete(const std::string&) override {}
  void MakeDirPath(const std::string&) override {}
  long long RemoteSize(const std::string&) override { return 0; }
  bool RefusedAsMissing() const override { return Missing; }
  std::string LastReplyText() const override { return {}; }
};

// FailedOutcome gets no exception as an argument and has to look at the one being handled, so it
// is called inside the catch block. The catch takes every type, which lets one helper serve all
// the kinds of failure in the table.
TTransferOutcome OutcomeOfRaising(const std::function<void()>& raise, bool missing = false,
                                  bool stopped = false) {
  RefusingClient client;
  client.Missing = missing;
  try {
    raise();
  } catch (...) {
    return FailedOutcome(client, stopped, "f.txt");
  }
  // Reached when raise returns normally; the failure is recorded here, and the default outcome
  // lets the caller carry on.
  ADD_FAILURE() << "nothing was raised";
  return {};
}

// The cause is built as name, code and text, with exceptions the table pins down. A code of 0 is
// left out, a reply that already starts with its code does not get it twice (530), and a message
// that already names the file gets no "f.txt: " in front. The last two cases raise the same type
// with code 0, so the stopped flag alone decides between Stopped and ConnectionLost.
TEST(TransferOutcome, EachFailureIsToldApartAndARefusalKeepsTheReplyAsItCame) {
  const struct {
    const char* name;
    std::function<void()> raise;
    // What the client says about its last refusal; it turns the 550 case into Missing, while the
    // 553 case without it is Refused.
    bool missing;
    bool stopped;
    TTransferEnd end;
    int code;
    const char* cause;
  } cases[] = {
      {"an FTP refusal", [] { throw EProtocolError("FTP", 553, "Could not create file."); }, false,
       false, TTransferEnd::Refused, 553, "f.txt: 553 Could not create file."},
      {"a file that is not there",
       [] { throw EProtocolError("FTP", 550, "No such file or directory."); }, true, false,
       TTransferEnd::Missing, 550, "f.txt: 550 No such file or directory."},
      {"a refused login keeps its reply once",
       [] { throw ELoginRefused("FTP", 530, "530 Login incorrect."); }, false, false,
       TTransferEnd::Refused, 530, "f.txt: 530 Login incorrect."},
      {"an SFTP status says what it refused",
       [] {
         throw EProtocolError("SFTP", 3, "Soubor f.txt nelze odeslat: přístup odepřen (SFTP 3)");
       },
       false, false, TTransferEnd::Refused, 3,
       "Soubor f.txt nelze odeslat: přístup odepřen (SFTP 3)"},
      {"a broken connection", [] { throw EConnectionError("Connection reset by peer"); }, false,
       false, TTransferEnd::ConnectionLost, 0, "f.txt: Connection reset by peer"},
      {"a time limit", [] { throw ETCPIPTimeout("Čtení ukončeno vypršením timeoutu"); }, false,
       false, TTransferEnd::LimitPassed, 0, "f.txt: Čtení ukončeno vypršením timeoutu"},
      {"a size limit", [] { throw ELimitExceeded("Server poslal víc než 8192 bajtů"); }, false,
       false, TTransferEnd::LimitPassed, 0, "f.txt: Server poslal víc než 8192 bajtů"},
      {"a local file", [] { throw EFileError("Cannot open file /x/f.txt"); }, false, false,
       TTransferEnd::LocalFile, 0, "Cannot open file /x/f.txt"},
      {"a stop", [] { throw EProtocolError("FTP", 0, "Přerušeno uživatelem"); }, false, true,
       TTransferEnd::Stopped, 0, "f.txt: Přerušeno uživatelem"},
      {"an abort without a stop", [] { throw EProtocolError("FTP", 0, "Násilně přerušeno"); },
       false, false, TTransferEnd::ConnectionLost, 0, "f.txt: Násilně přerušeno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TTransferOutcome outcome = OutcomeOfRaising(c.raise, c.missing, c.stopped);
    // The name is printed beside the values so that a mismatch can be read without looking up the
    // enum.
    EXPECT_EQ(outcome.End, c.end) << TransferEndName(outcome.End);
    EXPECT_EQ(outcome.ReplyCode, c.code);
    EXPECT_EQ(outcome.Cause(), c.cause);
    EXPECT_FALSE(outcome.Done());
  }
}

TEST(TransferOutcome, AMovedFileKeepsItsBytesWhereItContinuedAndTheFinalReply) {
  // The 1000 bytes are kept as given and are not reduced by the 400 the transfer continued from.
  // Code and text are joined into one reply line, and a finished transfer has no cause.
  const TTransferOutcome moved = MovedOutcome({1000, 400, 226, "Transfer complete."}, "f.txt");
  EXPECT_TRUE(moved.Done());
  EXPECT_EQ(moved.Bytes, 1000);
  EXPECT_EQ(moved.ContinuedFrom, 400);
  EXPECT_EQ(moved.Text, "226 Transfer complete.");
  EXPECT_EQ(moved.Cause(), "");
}

// A batch of many failing lines keeps the first few to say why, and counts the rest.
TEST(TransferTally, KeepsABoundedNumberOfFailuresAndCountsEveryLine) {
  TTransferTally tally;
  // One success among the failures shows that the two are counted apart, and that its name stays
  // out of the cause.
  tally.Add(MovedOutcome({10, 0, 226, "OK"}, "ok.txt"));
  for (int i = 0; i < 100; ++i)
    tally.Add(LocalFileOutcome("f" + std::to_string(i) + ".txt", "Cannot open file"));
  EXPECT_EQ(tally.Done, 1);
  EXPECT_EQ(tally.Failed, 100);
  EXPECT_EQ(tally.Bytes, 10);
  // Checked before the text, since the cause can name no more failures than were kept.
  ASSERT_EQ(tally.Failures.size(), TTransferTally::kKeptFailures);
  const std::string cause = tally.Cause();
  // A find result of 0 means that the cause begins with the earliest failures, in the order they
  // were added.
  EXPECT_EQ(cause.find("f0.txt: Cannot open file; f1.txt: Cannot open file"), 0u) << cause;
  // 100 failures less the 88 counted here leave 12 named ones, f0 to f11, so f12.txt is the first
  // name that must not appear.
  EXPECT_NE(cause.find("; a 88 dalších souborů"), std::string::npos) << cause;
  EXPECT_EQ(cause.find("ok.txt"), std::string::npos) << cause;
  EXPECT_EQ(cause.find("f12.txt"), std::string::npos) << cause;
}

}  // namespace
