#pragma once

#include <cstddef>
#include <string>

// Key files of both sides: a title line naming the kind and version, then the key in base64.
// Names are native paths. Files holding a secret are written with mode 0600, through a
// temporary file renamed into place, so a reader never sees half a key.
inline constexpr const char* kPublicKeyTitle = "TRANZO-PUBLIC-KEY 1";
inline constexpr const char* kSecretKeyTitle = "TRANZO-SECRET-KEY 1";
inline constexpr const char* kSessionKeyTitle = "TRANZO-SESSION-KEY 1";

// Key files and session key files are tiny; anything larger is not one and is not read.
inline constexpr std::size_t kKeyFileLimit = 4096;

// The whole file when it has at most limit bytes; false when it cannot be read or is larger.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& bytes);
// Writes bytes through a temporary file in the same folder renamed into place, with the given
// mode; false (and nothing left behind) when that fails.
bool WriteFileWithMode(const std::string& path, const std::string& bytes, unsigned mode);

// A fresh name for a temporary file in the folder of path, for writing it and renaming it there.
std::string TempNameBeside(const std::string& path);

// Exactly size bytes of key from a file with the given title; false for anything else.
bool ReadKeyFile(const std::string& path, const char* title, unsigned char* key, std::size_t size);
bool WriteKeyFile(const std::string& path, const char* title, const unsigned char* key,
                  std::size_t size, unsigned mode);
