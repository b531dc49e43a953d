#include "secure/secure_session.h"

#include <sodium.h>

#include <filesystem>

#include "log/date_time_text.h"
#include "log/log_writers.h"
#include "platform/component_factory.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "secure/crypto_errors.h"
#include "secure/session_key.h"
#include "transfer/link_command.h"
#include "util/cp1250.h"
#include "util/html.h"
#include "util/text.h"

namespace {

const char* const kPublicKeyFile = "ServerPublic.key";
const char* const kSessionKeyFile = "data\\Session.Key";
const char* const kGetPublicKeyPage = "scripts/secure/GetPublicKey.asp";
const char* const kAcceptPage = "scripts/secure/AcceptSessionKey.asp";
const char* const kDisablePage = "scripts/secure/DisableSessionKey.asp";
const char* const kRemotePublicKey = "texts/ServerPublic.Key";
const char* const kRemoteSessionKey = "texts/Session.key";
const char* const kServerKind = "Microsoft Internet Information Server";
constexpr unsigned kCheckNumberRange = 100000001;  // 0 to 100000000
// A public key file is a few lines of text; anything larger is not one.
constexpr long long kPublicKeyBytes = 8 << 10;

}  // namespace

TSecureSession::TSecureSession(TLinkCommand& link, TFtpTransfers& transfers, TMyLog& log)
    : link_(link), transfers_(transfers), log_(log) {}

std::string TSecureSession::MakeCheckText() {
  if (sodium_init() < 0) throw Exception(::CryptoErrorText(kCryptoCannotInit));
  // Unpredictable, so that an answer recorded from an earlier session proves nothing.
  const std::string text =
      CurrentDateTimeText() + " - " + IntToStr(randombytes_uniform(kCheckNumberRange));
  return Cp1250ToUtf8(Utf8ToCp1250(text).substr(0, kCheckTextLimit));
}

void TSecureSession::CreateComponent() {
  std::unique_ptr<TComponent> component = TComponentFactory::Instance().Create(kCryptoProgId);
  auto* crypto = dynamic_cast<TCryptoComponent*>(component.get());
  if (!crypto) throw EComponentError(std::string("No such interface: ") + kCryptoProgId);
  component.release();
  CryptoComponent.reset(crypto);
}

int TSecureSession::Make(int operation, std::string text1, std::string text2, std::string text3,
                         int number) {
  return CryptoComponent->Make(operation, text1, text2, text3, number);
}

bool TSecureSession::OpenSecureSession(int& code, std::string& message) {
  Tell(TRunCommandStart{-1, "Navázání bezpečné komunikace.", -1, "", "", ""});
  if (!CryptoComponent) CreateComponent();
  code = kSecureNoPublicKey;
  message.clear();
  refusal_.clear();
  const std::string publicKey = ExpandToProgramFolder(kPublicKeyFile);
  bool fetched = false;
  if (!FileExists(publicKey)) {
    if (!GetServerPublicKey()) return false;
    fetched = true;
  }
  code = Handshake(message);
  // A kept key that the server no longer takes (it made a new pair) or that cannot be read is
  // replaced once by a fresh copy; without this, every later run would fail the same way.
  if (!fetched && (code == kSecureKeyRefused || code == kCryptoBadKeyFile)) {
    LogLine("Veřejný klíč serveru se změnil, stahuje se znovu.");
    DeleteFile(publicKey);
    if (!GetServerPublicKey()) {
      code = kSecureNoPublicKey;
      return false;
    }
    fetched = true;
    message.clear();
    code = Handshake(message);
  }
  // A key just fetched that made no session is not kept: the next run fetches it again
  // rather than trusting whatever the server handed out this time.
  if (fetched && code != kCryptoOk) DeleteFile(publicKey);
  return code == kCryptoOk;
}

int TSecureSession::Handshake(std::string& message) {
  std::string checkText = MakeCheckText();
  std::string publicKey = ExpandToProgramFolder(kPublicKeyFile);
  std::string sessionKey = ExpandToProgramFolder(kSessionKeyFile);
  try {
    ForceDirectories(ExtractFilePath(sessionKey));
  } catch (const Exception&) {
    // The component then cannot write the key file and says so with its own code.
  }
  DeleteFile(sessionKey);
  std::string kind = kServerKind, none1, none2;
  int c = CryptoComponent->Make(kMakeSetUp, kind, none1, none2, 0);
  if (c == kCryptoOk)
    c = CryptoComponent->Make(kMakeSessionKey, publicKey, sessionKey, checkText, 0);
  if (c != kCryptoOk) return c;
  if (!FileExists(sessionKey)) return kSecureNoSessionKeyFile;

  std::string answer;
  link_.CallLink(kDisablePage, "", "", answer);
  bool retry = false;
  int code = kSecureUploadFailed;
  if (Moved(transfers_.UploadFile(sessionKey, kRemoteSessionKey, false, false, retry))) {
    answer.clear();
    if (!link_.CallLink(kAcceptPage, "", "", answer)) {
      code = kSecureKeyRefused;
      message = HtmlToText(answer);
    } else if (answer != "OK " + checkText) {
      CloseSecureSession();
      code = kSecureCheckTextDiffers;
    } else {
      LogLine("Bezpečná komunikace byla úspěšně navázána.");
      return kCryptoOk;
    }
  }
  LogLine("Bezpečná komunikace nebyla navázána.");
  return code;
}

void TSecureSession::LogLine(const std::string& text) {
  Tell(TRunLogLine{text, true});
}

void TSecureSession::Tell(const TRunEvent& event) {
  if (RunEvents) {
    RunEvents->Publish(event);
  } else if (const auto* line = std::get_if<TRunLogLine>(&event)) {
    ::LogLine(log_, line->Text);
  } else if (const auto* start = std::get_if<TRunCommandStart>(&event)) {
    LogCommandHeader(log_, start->Description, start->Kind, start->KindLogName, start->Source,
                     start->Target);
  }
}

bool TSecureSession::GetServerPublicKey() {
  std::string answer;
  if (!link_.CallLink(kGetPublicKeyPage, "", "", answer)) return false;
  const std::string publicKey = ExpandToProgramFolder(kPublicKeyFile);
  if (!Moved(transfers_.DownloadFile(kRemotePublicKey, publicKey, true, false, kPublicKeyBytes)))
    return false;
  // Key files are the user's alone, as the session key file is.
  std::error_code ignored;
  std::filesystem::permissions(
      NativePath(publicKey),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
  return true;
}

bool TSecureSession::Moved(const TTransferOutcome& outcome) {
  if (outcome.End == TTransferEnd::Refused || outcome.End == TTransferEnd::Missing)
    refusal_ = outcome.Text;
  return outcome.Done();
}

bool TSecureSession::CloseSecureSession() {
  std::string answer;
  const bool result = link_.CallLink(kDisablePage, "", "", answer);
  if (CryptoComponent) Make(kMakeForgetKey, "", "", "");
  const std::string sessionKey = ExpandToProgramFolder(kSessionKeyFile);
  if (FileExists(sessionKey)) DeleteFile(sessionKey);
  return result;
}

// What the program encrypts goes to the server and what it decrypts came from there; a file
// of the session bound to the other way (the client's own upload served back) does not open.
int TSecureSession::CryptFile(int operation, const std::string& source, const std::string& target,
                              const std::string& remoteName) {
  if (!CryptoComponent) return kSecureNoComponent;
  return Make(operation, ExpandToProgramFolder(source), ExpandToProgramFolder(target), remoteName,
              operation == kMakeEncryptFile ? kFileToServer : kFileToClient);
}

int TSecureSession::EncryptFile(const std::string& source, const std::string& target,
                                const std::string& remoteName) {
  return CryptFile(kMakeEncryptFile, source, target, remoteName);
}

int TSecureSession::DecryptFile(const std::string& source, const std::string& target,
                                const std::string& remoteName) {
  return CryptFile(kMakeDecryptFile, source, target, remoteName);
}

std::string TSecureSession::CryptoErrorText(int code) {
  return ::CryptoErrorText(code);
}
