/*
 * Prepares the address and the form fields of a page call and picks the result out of the page's
 * answer. The functions keep no state and work on text handed from one to the next.
 * InsertVersionFields has to run before InsertShopPassword: it puts its fields in front of the
 * password placeholder and leaves that in place, while the password takes the placeholder's
 * position.
 */
#include "transfer/link.h"

#include "net/ip_misc.h"
#include "platform/files.h"
#include "util/cp1250.h"
#include "util/text.h"

namespace {

std::string FormValue(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Percent-encodes the Windows-1250 bytes, not the UTF-8 ones: "č" is the byte E8 there and gives
  // "%E8". The unsigned type keeps such bytes from becoming negative indexes into kHex.
  for (unsigned char c : Utf8ToCp1250(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string CompleteLinkAddress(const std::string& url, const std::string& server,
                                const std::string& remotePath) {
  std::string protocol, user, password, host, port, path;
  ParseURL(url, protocol, user, password, host, port, path);
  if (!host.empty() && !protocol.empty()) return url;

  std::string page = url.starts_with('/') ? url.substr(1) : url;
  std::string pagePath = AddSlash(remotePath) + page;
  // A server written with its scheme ("https://") keeps it.
  std::string target = server.find("://") == std::string::npos ? "http://" + server : server;
  if (!pagePath.empty()) {
    target = AddSlash(target) + (pagePath.starts_with('/') ? pagePath.substr(1) : pagePath);
  }
  return target;
}

std::string VersionFields(const TVersion& version) {
  // The closing "&" lets the password field follow directly.
  return "Klient_version=" + IntToStr(version.Version) +
         "&Klient_Subversion=" + IntToStr(version.Subversion) +
         "&Klient_Build=" + IntToStr(version.Build) + "&";
}

std::string InsertVersionFields(const std::string& text, const TVersion& version) {
  return Replace(text, kPasswordPlaceholder, VersionFields(version) + kPasswordPlaceholder);
}

std::string InsertShopPassword(const std::string& text, const std::string& password) {
  return Replace(text, kPasswordPlaceholder, "pass=" + FormValue(password));
}

std::string ApplyCommandLineMarker(const std::string& target,
                                   const std::vector<std::string>& words) {
  std::string::size_type marker = target.find("?p&");
  if (marker == std::string::npos) marker = target.find("?P&");
  // The marker counts only before "&" or at the very end, so "?page=1" is left alone.
  if (marker == std::string::npos && (target.ends_with("?p") || target.ends_with("?P")))
    marker = target.size() - 2;
  if (marker == std::string::npos) return target;

  bool queryBefore = target.find('?') < marker;
  std::string result = target;
  if (words.empty()) {
    // "a.php?p&x=1" becomes "a.php&x=1" here and "a.php?x=1" below; "a.php?y=1?p&x=1" is finished
    // as "a.php?y=1&x=1".
    result.erase(marker, 2);
    // The field after the marker opens the query, unless a query is already open before it.
    if (!queryBefore && marker < result.size() && result[marker] == '&') result[marker] = '?';
    return result;
  }
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : "&") + word;
  // Only the letter is replaced: with the word "abc", "a.php?p&x=1" gives "a.php?abc&x=1". After
  // an earlier "?" the marker's own turns into "&".
  result.replace(marker + 1, 1, URLEncode(joined));
  if (queryBefore) result[marker] = '&';
  return result;
}

std::string LinkAnswer(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  std::string answer = TrimBlanks(lines.back());
  // Keeps what follows the last "<br>" of the last line: "1<br>OK" gives "OK", and a line ending
  // in "<br>" gives an empty answer.
  for (;;) {
    std::string::size_type br = UpperCase(answer).find("<BR>");
    if (br == std::string::npos) break;
    answer = answer.substr(br + 4);
  }
  return TrimBlanks(answer);
}

std::string ExpandToLocalPath(const std::string& name, const std::string& localPath) {
  if (localPath.empty()) return ExpandToProgramFolder(name);
  // A name starting with a backslash or a drive letter is already absolute and is not put under
  // localPath.
  if (name.starts_with('\\') || (name.size() > 1 && name[1] == ':')) return name;
  // Joined, then expanded: under a folder of this system the whole name takes its form.
  return ExpandToProgramFolder(AddBackslash(localPath) + name);
}
