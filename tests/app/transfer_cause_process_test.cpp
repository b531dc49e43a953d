// Why a transfer failed, as an administrator reads it on standard error and a monitor in the
// summary: the server's refusal as it came (its reply code and text), or the local error, as
// plain text; a batch names the line that failed and no line that succeeded; a line that was
// sent at its second attempt, after its folder was created, is no failure at all. Against
// pyftpdlib, vsftpd and, over SFTP, OpenSSH's sshd.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "program_command.h"
#include "support/ftp_daemons.h"
#include "support/ftp_distance.h"
#include "support/sshd_server.h"
#include "util/cp1250.h"

using program_command::ProgramCommand;
using program_command::Result;
using program_folder::Join;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildProcess;
using testing_support::LastLineOf;

namespace {

// The summary's commands as "name result error", one a line, read by python's json module.
std::string SummaryCommands(const std::string& file) {
  ChildProcess python({testing_support::kPython, "-c",
                       "import json,sys\n"
                       "for c in json.load(open(sys.argv[1], encoding='utf-8'))['commands']:\n"
                       "    sys.stdout.buffer.write(('%s %s %s\\n' % (c['name'], c['result'], "
                       "c['error'])).encode())\n",
                       file});
  const std::string text = python.ReadRest(std::chrono::seconds(20));
  EXPECT_EQ(python.Wait(), 0);
  return text;
}

struct Server {
  std::string Name;  // "pyftpdlib", "vsftpd" or "sshd"
  int Connections;   // of the batches
  int DelayMs = 0;   // each way, over tests/fixtures/delay_relay.py
};

void PrintTo(const Server& s, std::ostream* os) {
  *os << s.Name << " " << s.Connections << (s.DelayMs ? " far" : "");
}

class TransferCause : public ProgramCommand, public testing::WithParamInterface<Server> {
 protected:
  void SetUp() override {
    ProgramCommand::SetUp();
    if (IsSkipped()) return;
    std::string address, user, password;
    if (GetParam().Name == "sshd") {
      std::string why;
      sshd_ = testing_support::StartSshd(why);
      if (!sshd_) GTEST_SKIP() << "sshd cannot run here: " << why;
      home.Write("known_hosts",
                 "[127.0.0.1]:" + std::to_string(sshd_->Port()) + " " + sshd_->HostKey() + "\n");
      address = "sftp://" + sshd_->Address();
      user = sshd_->User();
      password = sshd_->Password();
      root_ = sshd_->Root();
      sshd_->Put("cenik.txt", "ceny");
    } else {
      const testing_support::PassivePorts ports = testing_support::PassivePorts::Free();
      try {
        ftp_ = testing_support::StartPeerOnPorts(GetParam().Name, ports);
      } catch (const testing_support::FtpDaemonUnavailable& e) {
        GTEST_SKIP() << e.what();
      }
      if (GetParam().DelayMs)
        relay_ =
            std::make_unique<testing_support::DelayRelay>(ftp_->Port(), ports, GetParam().DelayMs);
      address = relay_ ? relay_->Address() : ftp_->Address();
      user = ftp_->User();
      password = ftp_->Password();
      root_ = ftp_->Root();
      ftp_->Put("cenik.txt", "ceny");
    }
    folder.WriteQuietSetup("Proxy_Passive=1\r\n");
    home.Write("Tranzo.ini", "[FTP]\r\nAutoContinue=1\r\n[Transfers]\r\nConnections=" +
                                 std::to_string(GetParam().Connections) + "\r\n");
    folder.WriteShopServer("FTP_Server=" + address + "\r\nFTP_UserName=" + user +
                           "\r\nFTP_Password=" + password + "\r\n");
    home.Write("shop/a.txt", "soubor a");
    home.Write("shop/b.txt", "soubor b");
  }

  Result RunScript(const std::vector<std::string>& commands) {
    folder.Write("run.osf", Utf8ToCp1250(Join(commands)));
    return Run("run.osf SHOPDIR='" + (home / "shop") + "' --summary '" + (home / "summary.json") +
               "'");
  }
  std::string Log() const { return folder.Log(); }

  std::unique_ptr<testing_support::FtpPeer> ftp_;
  std::unique_ptr<testing_support::DelayRelay> relay_;
  std::unique_ptr<testing_support::SshdServer> sshd_;
  std::filesystem::path root_;
};

// What each server answers, as it came: to a file stored under a name whose folder is a file
// (the folder cannot be created either), to the download of a file that is not there and to
// its deletion.
struct Replies {
  std::string storeUnderFile;
  std::string makeFolder;  // what the creation of that folder says after it, if it fails
  std::string missing;
  std::string deleteMissing;
};

Replies RepliesOf(const std::string& server) {
  if (server == "vsftpd")
    return {"553 Could not create file.",
            "Adresář cenik.txt\\ nelze vytvořit: Error creating directory cenik.txt. Create "
            "directory operation failed.",
            "nic.txt: 550 Failed to open file.", "nic.txt: 550 Delete operation failed."};
  if (server == "sshd")
    return {
        "Soubor cenik.txt/b.txt nelze odeslat: soubor nebo složka neexistuje (SFTP 2 "
        "NO_SUCH_FILE)",
        "",  // the folder is there, as a file: the attempts are made and refused
        "Soubor nic.txt nelze stáhnout: soubor nebo složka neexistuje (SFTP 2 NO_SUCH_FILE)",
        "Soubor nic.txt nelze smazat: soubor nebo složka neexistuje (SFTP 2 NO_SUCH_FILE)"};
  return {"550 Not a directory.",
          "Adresář cenik.txt\\ nelze vytvořit: Error creating directory cenik.txt. File exists.",
          "nic.txt: 550 No such file or directory.", "nic.txt: 550 No such file or directory."};
}

// A table of commands, each failing in its own way or not at all, in one run: what standard
// error says of each, and the summary's error beside it, word for word.
TEST_P(TransferCause, EachFailureSaysWhatRefusedItAsItCame) {
  const std::string server = GetParam().Name;
  const Replies replies = RepliesOf(server);
  const std::string shop = home / "shop";
  home.Write("shop/up.lst",
             Join({"<workspace>a.txt;prijem/a.txt;", "<workspace>chybi.txt;prijem/c.txt;",
                   "<workspace>b.txt;cenik.txt/b.txt;"}));
  home.Write("shop/retry.lst", Join({"<workspace>a.txt;nova/hluboka/a.txt;",
                                     "<workspace>b.txt;nova/hluboka/b.txt;"}));
  if (ftp_)
    ftp_->MakeFolder("prijem");
  else
    sshd_->Put("prijem/.zde", "");
  const Result r = RunScript({
      "Prikaz_M=2;Chybí soubor;1;<workspace>chybi.txt;chybi.txt",
      "Prikaz_S=1;Stáhnout chybějící;1;nic.txt;<workspace>nic.txt",
      "Prikaz_D=13;Dávka;1;<workspace>up.lst;<workspace>sent.txt",
      "Prikaz_R=13;Nové složky;1;<workspace>retry.lst;<workspace>retried.txt",
      "Prikaz_U=2;Odmítnutý;1;<workspace>a.txt;cenik.txt/a.txt",
      "Prikaz_X=14;Smazat chybějící;1;;nic.txt",
  });
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(LastLineOf(r.err), "Výměna dat skončila, některý příkaz selhal. (stav 3)");
  const std::string missingLocal = "Cannot open file " + shop + "/chybi.txt";
  const struct {
    const char* name;
    std::string cause;  // "" for a command that succeeded
  } expected[] = {
      {"M", "Chyba při otevírání lokálního souboru <workspace>chybi.txt: " + missingLocal},
      {"S", replies.missing},
      {"D", ""},  // below: it names two lines
      {"R", ""},
      {"U", ""},  // below
      {"X", replies.deleteMissing},
  };
  const std::string summary = SummaryCommands(home / "summary.json");
  std::istringstream lines(summary);
  std::map<std::string, std::string> errors;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t a = line.find(' '), b = line.find(' ', a + 1);
    errors[line.substr(0, a)] = line.substr(a + 1, b - a - 1) + "|" + line.substr(b + 1);
  }
  for (const auto& c : expected) {
    SCOPED_TRACE(c.name);
    if (!c.cause.empty()) {
      EXPECT_EQ(errors[c.name], "False|" + c.cause) << summary;
      EXPECT_THAT(r.err, HasSubstr("selhal: " + c.cause + "\n"));
    }
  }
  // The batch names its two failed lines with what failed them, and not the line that went.
  EXPECT_THAT(errors["D"],
              HasSubstr("False|<workspace>chybi.txt: Chyba při otevírání lokálního "
                        "souboru: " +
                        missingLocal + "; <workspace>b.txt: " + replies.storeUnderFile));
  EXPECT_THAT(errors["D"],
              testing::EndsWith(replies.storeUnderFile + (replies.makeFolder.empty() ? "" : " ") +
                                replies.makeFolder));
  EXPECT_THAT(errors["D"], Not(HasSubstr("a.txt")));
  EXPECT_THAT(r.err, HasSubstr("Příkaz \"Dávka\" selhal: " + errors["D"].substr(6) + "\n"));
  // The upload the server refuses eleven times says so once, with the server's words.
  EXPECT_EQ(errors["U"],
            "False|Nelze dokončit upload souboru <workspace>a.txt: " +
                (server == "sshd" ? std::string("Soubor cenik.txt/a.txt nelze odeslat: "
                                                "soubor nebo složka neexistuje (SFTP 2 "
                                                "NO_SUCH_FILE)")
                                  : replies.storeUnderFile));
  // The lines sent at their second attempt, once their folder was made, failed nothing: no
  // failure on standard error, none in the summary; the exchange log tells the attempts.
  EXPECT_EQ(errors["R"], "True|");
  EXPECT_EQ(testing_support::ReadFileOr(root_ / "nova/hluboka/b.txt"), "soubor b");
  const std::string err = r.err;
  const std::size_t from = err.find('\n', err.find("Příkaz \"Dávka\" selhal"));
  const std::size_t to = err.find("UploadSouboru <workspace>a.txt");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_THAT(err.substr(from, to - from), Not(HasSubstr("Chyba"))) << err;
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("2. pokus"));
  EXPECT_THAT(log, HasSubstr("nova\\hluboka\\ byl vytvoren."));
  // Nothing of it is HTML.
  EXPECT_THAT(r.err, Not(HasSubstr("&lt;")));
  EXPECT_THAT(summary, Not(HasSubstr("&lt;")));
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferCause,
                         testing::Values(Server{"pyftpdlib", 1}, Server{"pyftpdlib", 4},
                                         Server{"vsftpd", 1}, Server{"vsftpd", 4},
                                         Server{"sshd", 1}, Server{"sshd", 4},
                                         Server{"pyftpdlib", 4, 20}),
                         [](const testing::TestParamInfo<Server>& info) {
                           return info.param.Name + "_" + std::to_string(info.param.Connections) +
                                  (info.param.DelayMs ? "_far" : "");
                         });

}  // namespace
