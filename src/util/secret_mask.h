#pragma once

#include <string>

// What a log, a trace, a summary or the console may show of a text that can hold passwords.

// The value of every field named pass (the text after "pass=", any letter case, up to the next
// "&", blank, line break, quote or angle bracket) becomes "***".
std::string MaskPasswords(const std::string& text);

// The password of every address written with one ("ftp://user:password@host/...",
// "sftp://user:password@host") becomes "***"; the user name stays, so the log still says who
// logged in. The address's user part is what ParseURL takes: up to the last "@" before the path.
std::string MaskUrlPasswords(const std::string& text);

// Both of the above.
std::string MaskSecrets(const std::string& text);
