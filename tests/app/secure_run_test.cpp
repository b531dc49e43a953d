// Encrypted exchanges of the whole program against the demo shop server: the session key
// handshake through its secure pages, files that travel as ".zie" and ".ief" and that the
// server decrypts to what was sent, the kept server key, and each way the handshake fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "app/options_record.h"
#include "app/program.h"
#include "app/run_session.h"
#include "app/startup.h"
#include "support/recording_ui.h"
#include "support/tls_certs.h"
#include "util/cp1250.h"

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildProcess;
using testing_support::ReadFileBytes;
using testing_support::ReadFileOr;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kCrypt = std::string(TRANZO_BINARY_DIR) + "/tranzo-crypt";
const char* const kQuestion = "Bezpečná komunikace nemůže být navázána. Pokračovat nešifrovaně?";

// Answers the question whether to go on unencrypted as told, and remembers it.
class AnsweringUi : public RecordingUi {
 public:
  Answer MessageBoxWithDefault(const std::string& text, const std::string& caption, Buttons, Icon,
                               Answer) override {
    Messages.push_back(text);
    MessageCaptions.push_back(caption);
    return GoOnUnencrypted ? Answer::Yes : Answer::No;
  }
  void ReportFailure(const std::string& text) override { Failures.push_back(text); }
  bool GoOnUnencrypted = false;
  std::vector<std::string> Failures;  // what standard error would have said
};

class SecureRun : public ::testing::Test {
 protected:
  void SetUp() override {
    TOptions options;
    options.SaveLog = true;
    home.Write("Tranzo.cfg", EncodeOptionsRecord(options));
    home.Write("Tranzo.ini", "[FTP]\r\nConnectionTimeout=30\r\n");
  }

  // tlsCert: a certificate of the test authority; the shop then takes nothing in the clear.
  void StartShop(const std::string& fault = "", const std::string& tlsCert = "") {
    std::vector<std::string> argv = {testing_support::kPython,
                                     std::string(TRANZO_SOURCE_DIR) + "/tools/demo/shop_server.py",
                                     "--root",
                                     Srv(""),
                                     "--workspace",
                                     workspace,
                                     "--home",
                                     home.Folder(),
                                     "--crypt",
                                     kCrypt};
    if (!fault.empty()) argv.insert(argv.end(), {"--secure-fault", fault});
    if (!tlsCert.empty()) {
      const auto& certs = testing_support::TlsCerts::Get();
      argv.insert(argv.end(), {"--tls-cert", certs.Cert(tlsCert), "--tls-key", certs.Key(tlsCert)});
    }
    shop = std::make_unique<ChildProcess>(argv);
    while (shop->ReadLine() != "READY") {
    }
    WriteDownloadList();
    const std::string upload = workspace + "/data/objednavka.txt";
    home.Write(
        "vymena.osf",
        Utf8ToCp1250(
            "Prikaz_1=1;Ceník;1;texts/cenik.txt;<workspace>\\prijato\\cenik.txt;;;;0;0;0;0;0;1\r\n"
            "Prikaz_2=2;Objednávka;1;" +
            upload +
            ";orders/objednavka.txt\r\n"
            "Prikaz_3=13;Seznam;1;<workspace>\\data\\upload.lst;<workspace>\\data\\odeslano.lst;;;;"
            "0;0;0;0;0;0;1\r\n"
            "Prikaz_4=15;Sklad;1;<workspace>\\data\\download.lst;<workspace>\\data\\stazeno.lst;;;;"
            "0;0;0;0;0;0;1\r\n"
            "Prikaz_5=3;Import;1;scripts/import.asp?pass=***;shop=demo;odpoved.htm\r\n"));
  }

  // The batch download's list; a run that fetched it has used it up.
  void WriteDownloadList() {
    testing_support::WriteFileBytes(
        workspace + "/data/download.lst",
        Utf8ToCp1250("export/sklad.csv;<workspace>\\prijato\\sklad.csv\r\n"));
  }

  int Run() {
    requestsBefore = Requests().size();
    TProgramEntry entry;
    entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
      return std::make_shared<TRunSession>(program);
    };
    return RunProgramEntry(ui, {"vymena.osf", "SHOPDIR=" + workspace}, entry);
  }

  std::string Srv(const std::string& name) const { return server / ("srv/" + name); }
  std::string Ftp(const std::string& name) const { return Srv("ftp/obchod/" + name); }
  std::string Log() { return Cp1250ToUtf8(ReadFileOr(home / "Tranzo.log.htm")); }

  // The paths of the pages the shop served, in order; since the last Run() when onlyLast.
  std::vector<std::string> Requests(bool onlyLast = false) {
    std::vector<std::string> paths;
    std::istringstream lines(ReadFileOr(Srv("requests.jsonl")));
    static const std::regex path("\"path\": \"/obchod/scripts/([^\"]*)\"");
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_search(line, m, path)) paths.push_back(m[1]);
    if (onlyLast) paths.erase(paths.begin(), paths.begin() + requestsBefore);
    return paths;
  }

  ProgramHome home;
  TempDir server;
  std::string workspace = home / "shop";
  std::unique_ptr<ChildProcess> shop;
  AnsweringUi ui;
  size_t requestsBefore = 0;
};

bool Encrypted(const std::string& path) {
  return ReadFileOr(path).rfind("TZE2", 0) == 0;
}

unsigned Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Every file under a folder, whatever its depth.
std::string AllFilesUnder(const fs::path& folder) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) all += ReadFileBytes(e.path());
  return all;
}

// A key file's base64 line and the raw key it stands for.
std::pair<std::string, std::string> KeyOf(const std::string& keyFile) {
  std::istringstream lines(ReadFileBytes(keyFile));
  std::string title, base64;
  std::getline(lines, title);
  std::getline(lines, base64);
  std::string raw(64, '\0');
  size_t size = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), base64.data(),
                    base64.size(), nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL);
  raw.resize(size);
  return {base64, raw};
}

TEST_F(SecureRun, WholeExchangeTravelsEncryptedAndTheServerDecryptsWhatWasSent) {
  StartShop();
  const std::string order = ReadFileBytes(workspace + "/data/objednavka.txt");
  const std::string goods = ReadFileBytes(workspace + "/data/zbozi.csv");
  ASSERT_EQ(Run(), 0);

  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Navázání bezpečné komunikace."));
  EXPECT_THAT(log, HasSubstr("Bezpečná komunikace byla úspěšně navázána."));
  EXPECT_THAT(log, Not(HasSubstr("Šifrovaná verze nenalezena")));
  EXPECT_THAT(Requests(),
              ::testing::ElementsAre("secure/GetPublicKey.asp", "secure/DisableSessionKey.asp",
                                     "secure/AcceptSessionKey.asp", "import.asp",
                                     "secure/DisableSessionKey.asp"));
  // Sent: encrypted on the wire, decrypted by the server to the very bytes.
  EXPECT_TRUE(Encrypted(Ftp("orders/objednavka.txt.zie")));
  EXPECT_EQ(ReadFileOr(Ftp("orders/objednavka.txt")), order);
  EXPECT_TRUE(Encrypted(Ftp("import/zbozi.csv.ief")));
  EXPECT_EQ(ReadFileOr(Ftp("import/zbozi.csv")), goods);
  EXPECT_FALSE(fs::exists(workspace + "/data/zbozi.csv.ief"));
  // Fetched: the encrypted forms, decrypted here.
  EXPECT_EQ(ReadFileOr(workspace + "/prijato/cenik.txt"), ReadFileBytes(Ftp("texts/cenik.txt")));
  EXPECT_EQ(ReadFileOr(workspace + "/prijato/sklad.csv"), ReadFileBytes(Ftp("export/sklad.csv")));
  EXPECT_THAT(log, HasSubstr("texts/cenik.txt.zie"));
  EXPECT_THAT(log, HasSubstr("byl dešifrován do souboru"));
  // The session is over on both sides; the server's key stays, private to the user.
  EXPECT_FALSE(fs::exists(home / "data/Session.Key"));
  EXPECT_FALSE(fs::exists(Srv("keys/session.key")));
  EXPECT_EQ(ReadFileBytes(home / "ServerPublic.key"), ReadFileBytes(Srv("keys/server.pub")));
  EXPECT_EQ(Mode(home / "ServerPublic.key"), 0600u);
  EXPECT_EQ(Mode(Srv("keys/server.sec")), 0600u);
  EXPECT_EQ(Mode(Srv("keys/server.pub")), 0600u);

  // Neither the session key (read back from the uploaded key file with the server's key pair)
  // nor the server's secret key is in any file of the program folder, logs and trace included.
  ChildProcess open({kCrypt, "open-session", Srv("keys/server.pub"), Srv("keys/server.sec"),
                     Ftp("texts/Session.key"), server / "spy.key"});
  ASSERT_EQ(open.Wait(), 0);
  const std::string everything = AllFilesUnder(home.Folder());
  ASSERT_THAT(everything,
              HasSubstr(Utf8ToCp1250("Navázání")));  // the logs are there to be searched
  for (const auto& [base64, raw] : {KeyOf(server / "spy.key"), KeyOf(Srv("keys/server.sec"))}) {
    ASSERT_EQ(raw.size(), 32u);
    EXPECT_THAT(everything, Not(HasSubstr(base64)));
    EXPECT_THAT(everything, Not(HasSubstr(raw)));
  }

  // A second run keeps the key: no public-key page, no key download.
  WriteDownloadList();
  ASSERT_EQ(Run(), 0);
  EXPECT_THAT(Requests(true),
              ::testing::ElementsAre("secure/DisableSessionKey.asp", "secure/AcceptSessionKey.asp",
                                     "import.asp", "secure/DisableSessionKey.asp"));
  EXPECT_THAT(Log(), HasSubstr("Bezpečná komunikace byla úspěšně navázána."));
  EXPECT_THAT(Log(), Not(HasSubstr("ServerPublic.Key")));
}

// A batch file that cannot be encrypted fails the batch for that reason: standard error and the
// summary say so, not the last line the log happened to get.
TEST_F(SecureRun, ABatchFileThatCannotBeEncryptedIsTheBatchsCause) {
  StartShop();
  testing_support::WriteFileBytes(workspace + "/data/upload.lst",
                                  "<workspace>\\data\\chybi.csv;import/chybi.csv;\r\n");
  home.Write("vymena.osf", Utf8ToCp1250("Prikaz_3=13;Seznam;1;<workspace>\\data\\upload.lst;"
                                        "<workspace>\\data\\odeslano.lst;;;;0;0;0;0;0;0;1\r\n"));
  TProgramEntry entry;
  entry.Wire = [](TProgram& program) -> std::shared_ptr<void> {
    return std::make_shared<TRunSession>(program);
  };
  const std::string summary = home / "summary.json";
  ASSERT_EQ(
      RunProgramEntry(ui, {"vymena.osf", "SHOPDIR=" + workspace, "--summary", summary}, entry), 3);
  const std::string cause =
      "Chyba při šifrování souboru <workspace>\\data\\chybi.csv. Chybové hlášení: ";
  ASSERT_EQ(ui.Failures.size(), 1u);
  EXPECT_THAT(ui.Failures[0], ::testing::StartsWith("Příkaz \"Seznam\" selhal: " + cause));
  ChildProcess python({testing_support::kPython, "-c",
                       "import json,sys\nd=json.load(open(sys.argv[1], encoding='utf-8'))\n"
                       "sys.stdout.buffer.write(d['commands'][0]['error'].encode() + b'\\n')",
                       summary});
  EXPECT_THAT(python.ReadLine(std::chrono::seconds(20)), ::testing::StartsWith(cause));
  EXPECT_EQ(python.Wait(), 0);
}

// A shop whose web server speaks only HTTPS and whose FTP server requires TLS: the whole
// exchange (key agreement, single files, batches, the import page) goes over TLS with the
// certificates checked, and the log says so.
TEST_F(SecureRun, WholeExchangeOverTlsWithTheCertificatesChecked) {
  StartShop("", "server");
  const std::string order = ReadFileBytes(workspace + "/data/objednavka.txt");
  ASSERT_EQ(Run(), 0) << Log();
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Zabezpečené spojení: TLSv1.3"));
  EXPECT_THAT(log, HasSubstr("Bezpečná komunikace byla úspěšně navázána."));
  EXPECT_THAT(Requests(), ::testing::Contains("import.asp"));
  EXPECT_EQ(ReadFileOr(Ftp("orders/objednavka.txt")), order);
  EXPECT_EQ(ReadFileOr(workspace + "/prijato/sklad.csv"), ReadFileBytes(Ftp("export/sklad.csv")));
  EXPECT_EQ(ReadFileOr(workspace + "/prijato/cenik.txt"), ReadFileBytes(Ftp("texts/cenik.txt")));
}

// The same shop with a certificate of an authority nobody trusts: nothing is exchanged, and
// the log shows the fingerprint to check.
TEST_F(SecureRun, AnUntrustedCertificateStopsTheExchangeAndShowsItsFingerprint) {
  StartShop("", "foreign");
  // Told to go on without the key agreement, the run still sends nothing: every connection is
  // refused alike.
  ui.GoOnUnencrypted = true;
  Run();
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("není důvěryhodný"));
  EXPECT_THAT(log, HasSubstr(testing_support::TlsCerts::Get().Fingerprint("foreign")));
  EXPECT_FALSE(fs::exists(Ftp("orders/objednavka.txt")));
  EXPECT_FALSE(fs::exists(workspace + "/prijato/cenik.txt"));
  EXPECT_THAT(Requests(), ::testing::IsEmpty());
}

// A script whose only transfer is a batch download still agrees a key and fetches the
// encrypted forms; before, it fetched the shop's files in the clear and said nothing.
TEST_F(SecureRun, ABatchDownloadAloneStillTravelsEncrypted) {
  StartShop();
  home.Write("vymena.osf", Utf8ToCp1250("Prikaz_1=15;Sklad;1;<workspace>\\data\\download.lst;"
                                        "<workspace>\\data\\stazeno.lst;;;;0;0;0;0;0;0;1\r\n"));
  ASSERT_EQ(Run(), 0) << Log();
  const std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Bezpečná komunikace byla úspěšně navázána."));
  EXPECT_THAT(log, HasSubstr("sklad.csv.ief byl dešifrován"));
  EXPECT_EQ(ReadFileOr(workspace + "/prijato/sklad.csv"), ReadFileBytes(Ftp("export/sklad.csv")));
}

// Whoever may write to the shop's FTP folder swaps two files the server offered in the session,
// or serves the client's own upload back as a download: neither is accepted.
TEST_F(SecureRun, ASwappedOrReflectedFileIsRefusedLikeATamperedOne) {
  StartShop("swap-offered");
  Run();
  std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Bezpečná komunikace byla úspěšně navázána."));
  EXPECT_THAT(log,
              HasSubstr("Neúspěšně. Chyba při dešifrování souboru "
                        "'&lt;workspace&gt;\\prijato\\cenik.txt'. Chyba při dešifrování souboru."));
  EXPECT_FALSE(fs::exists(workspace + "/prijato/cenik.txt"));
  EXPECT_FALSE(fs::exists(workspace + "/prijato/sklad.csv"));
  EXPECT_THAT(ui.Messages, ::testing::Contains(HasSubstr("Chyba při dešifrování souboru "
                                                         "<workspace>\\prijato\\sklad.csv")));
  // The files the client sent still reach the server whole.
  EXPECT_EQ(ReadFileOr(Ftp("orders/objednavka.txt")),
            ReadFileBytes(workspace + "/data/objednavka.txt"));

  // A file of the client's sent up as the price list and fetched back under that very name.
  shop.reset();
  fs::remove_all(server.Path() / "srv");
  StartShop();
  testing_support::WriteFileBytes(workspace + "/data/vlastni.txt", "vlastní objednávka");
  home.Write("vymena.osf",
             Utf8ToCp1250("Prikaz_1=2;Zpět;1;" + workspace +
                          "/data/vlastni.txt;texts/cenik.txt\r\n"
                          "Prikaz_2=1;Ceník;1;texts/cenik.txt;<workspace>\\prijato\\zpet.txt;;;;"
                          "0;0;0;0;0;1\r\n"));
  Run();
  log = Log();
  EXPECT_THAT(log, HasSubstr("vlastni.txt.zie dokončen."));
  EXPECT_THAT(log,
              HasSubstr("Neúspěšně. Chyba při dešifrování souboru "
                        "'&lt;workspace&gt;\\prijato\\zpet.txt'. Chyba při dešifrování souboru."));
  EXPECT_FALSE(fs::exists(workspace + "/prijato/zpet.txt"));
}

TEST(SecureSession, FilesCannotBeEncryptedBeforeTheFirstHandshake) {
  ProgramHome home;
  UiHost ui;
  TProgram program(ui);
  TRunSession session(program);
  home.Write("a.txt", "a");
  EXPECT_EQ(session.Secure().EncryptFile("a.txt", "a.txt.zie", "a.txt"), 106);
  EXPECT_EQ(session.Secure().DecryptFile("a.txt", "b.txt", "b.txt"), 106);
  EXPECT_EQ(session.Secure().CryptoErrorText(106), "Spojení nebylo inicializováno.");
  EXPECT_FALSE(fs::exists(home / "a.txt.zie"));
}

TEST_F(SecureRun, KeptKeyThatTheServerNoLongerTakesIsFetchedAgain) {
  StartShop();
  ASSERT_EQ(Run(), 0);
  ChildProcess keygen({kCrypt, "keygen", Srv("keys/server.pub"), Srv("keys/server.sec")});
  ASSERT_EQ(keygen.Wait(), 0);

  WriteDownloadList();
  ASSERT_EQ(Run(), 0);
  EXPECT_THAT(Requests(true),
              ::testing::ElementsAre("secure/DisableSessionKey.asp", "secure/AcceptSessionKey.asp",
                                     "secure/GetPublicKey.asp", "secure/DisableSessionKey.asp",
                                     "secure/AcceptSessionKey.asp", "import.asp",
                                     "secure/DisableSessionKey.asp"));
  EXPECT_EQ(ReadFileBytes(home / "ServerPublic.key"), ReadFileBytes(Srv("keys/server.pub")));
  EXPECT_THAT(Log(), HasSubstr("Bezpečná komunikace byla úspěšně navázána."));
  EXPECT_TRUE(ui.Messages.empty());
}

// Each way the handshake fails, with the answer to the question whether to go on unencrypted.
struct TFailure {
  const char* fault;
  bool goOn;
  const char* reason;                 // as the log and the question give it
  std::vector<std::string> requests;  // the pages called by the run
  bool sessionKeyFileStays;
};

TEST_F(SecureRun, FailedHandshakeSaysWhyAndGoesOnUnencryptedOnlyWhenTheUserSaysSo) {
  const std::vector<TFailure> cases = {
      {"public-key-page",
       false,
       "Selhala inicializace DLL knihovny.",
       {"secure/GetPublicKey.asp"},
       false},
      {"accept-other-text",
       false,
       "Nesouhlasí kontrolní text.",
       {"secure/GetPublicKey.asp", "secure/DisableSessionKey.asp", "secure/AcceptSessionKey.asp",
        "secure/DisableSessionKey.asp"},
       false},
      // The key upload refused (550) right after the public key came down: the upload's own
      // result decides, and the accepting page is not called.
      {"key-upload",
       false,
       "Server neodpovídá",
       {"secure/GetPublicKey.asp", "secure/DisableSessionKey.asp"},
       true},
      {"accept-html-error",
       false,
       "Chyba 500: klíč seance nelze přijmout",
       {"secure/GetPublicKey.asp", "secure/DisableSessionKey.asp", "secure/AcceptSessionKey.asp"},
       true},
      {"accept-html-error",
       true,
       "Chyba 500: klíč seance nelze přijmout",
       {"secure/GetPublicKey.asp", "secure/DisableSessionKey.asp", "secure/AcceptSessionKey.asp",
        "import.asp"},
       true},
  };
  for (const TFailure& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.goOn ? ", go on" : ", stop"));
    SetUp();
    fs::remove_all(home / "data");
    fs::remove(home / "ServerPublic.key");
    fs::remove_all(server.Path() / "srv");
    StartShop(c.fault);
    ui.GoOnUnencrypted = c.goOn;
    ui.Messages.clear();
    Run();

    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Error initializing secure connection. " + std::string(c.reason)));
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0], std::string(c.reason) + "\r\n" + kQuestion);
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_EQ(fs::exists(home / "data/Session.Key"), c.sessionKeyFileStays);
    if (std::string(c.fault) == "public-key-page") {
      EXPECT_THAT(log, Not(HasSubstr("FTP")));  // no transfer of any kind
    }
    // Going on: the files travel as they are; stopping: nothing travels.
    EXPECT_EQ(fs::exists(Ftp("orders/objednavka.txt")), c.goOn);
    EXPECT_FALSE(fs::exists(Ftp("orders/objednavka.txt.zie")));
    if (c.goOn) {
      EXPECT_EQ(ReadFileBytes(Ftp("orders/objednavka.txt")),
                ReadFileBytes(workspace + "/data/objednavka.txt"));
    }
    shop.reset();
  }
}

// A wrong FTP password fails the handshake's first transfer: standard error names the server's
// refusal, not only the crypto error, and the password is tried once.
TEST_F(SecureRun, AWrongFtpPasswordIsNamedWhenTheHandshakeFails) {
  StartShop();
  const std::string ini = workspace + "/server.ini";
  const std::string settings = ReadFileOr(ini);
  static const std::regex password("FTP_Password=[^\r\n]*");
  testing_support::WriteFileBytes(ini, std::regex_replace(settings, password, "FTP_Password=x"));
  EXPECT_EQ(Run(), 4);
  ASSERT_EQ(ui.Failures.size(), 1u) << testing::PrintToString(ui.Failures);
  EXPECT_THAT(ui.Failures[0], HasSubstr("Bezpečnou komunikaci nelze navázat: "));
  EXPECT_THAT(ui.Failures[0], HasSubstr("(odpověď serveru: 530 "));
}

// A public key file that is too long or is no key makes no session and is not kept: nothing of
// it stays in the program folder, and the next run fetches the key again.
TEST_F(SecureRun, RefusedPublicKeyIsNotKept) {
  for (const char* fault : {"huge-public-key", "bad-public-key"}) {
    SCOPED_TRACE(fault);
    SetUp();
    fs::remove(home / "ServerPublic.key");
    fs::remove_all(server.Path() / "srv");
    StartShop(fault);
    ui.Messages.clear();
    Run();
    EXPECT_THAT(Log(), HasSubstr("Error initializing secure connection. "));
    EXPECT_EQ(ui.Messages.size(), 1u);
    for (const auto& e : fs::recursive_directory_iterator(home.Folder())) {
      EXPECT_EQ(e.path().filename().string().find("ServerPublic"), std::string::npos) << e.path();
    }
    if (std::string(fault) == "huge-public-key") {
      EXPECT_THAT(Log(),
                  HasSubstr("Server poslal víc než 8192 bajtů (nejvíc, co tento soubor smí mít)"));
    }
    shop.reset();
  }
}

}  // namespace
