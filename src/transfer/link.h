#pragma once

#include <string>
#include <vector>

#include "util/version.h"

// Pure steps of the link command, each a rule of how a page call is formed or judged.

// The placeholder a script writes where the server expects the shop password.
inline constexpr const char* kPasswordPlaceholder = "pass=***";

// A page name without protocol or host is taken under the shop's folder on its web server:
// "scripts/x.asp" with remotePath "/obchod" gives "http://" + server + "/obchod/scripts/x.asp".
// A full address stays as it is, its port included.
std::string CompleteLinkAddress(const std::string& url, const std::string& server,
                                const std::string& remotePath);

// "Klient_version=2&Klient_Subversion=0&Klient_Build=0&" for version 2.0.0.
std::string VersionFields(const TVersion& version);
// Every "pass=***" gets the version fields in front of it (the placeholder stays).
std::string InsertVersionFields(const std::string& text, const TVersion& version);
// Every "pass=***" becomes "pass=" + the password, percent-encoded as a form value (Windows-1250
// bytes; letters, digits and "-._~" stay), so that a password with "&", "+", "%" or a blank
// reaches the page as it is.
std::string InsertShopPassword(const std::string& text, const std::string& password);

// The "?p" marker ("?p&..." or a final "?p", either letter case) passes the program's extra
// command-line words to the page: they are joined with "&", URL-encoded and put in the marker's
// place; without words the marker disappears. page.asp?p&a=1 -> page.asp?x=1&y=2&a=1.
std::string ApplyCommandLineMarker(const std::string& target,
                                   const std::vector<std::string>& words);

// The answer the command judges: the last line, trimmed of blanks, only the text after its last
// "<BR>" (any letter case). Empty when there are no lines.
std::string LinkAnswer(const std::vector<std::string>& lines);

// The local file a page's answer is saved to: localPath is the script's local folder (empty:
// the program folder).
std::string ExpandToLocalPath(const std::string& name, const std::string& localPath);
