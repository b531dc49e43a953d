#pragma once

#include <cstddef>
#include <string>

#include "secure/session_key.h"

// An encrypted file: the magic "TZE1", the secretstream header, then the plain file in chunks
// of kChunkSize bytes (the last one shorter, possibly empty), each sealed with its own tag; the
// last one carries the final tag, so a cut or a lengthened file does not decrypt.
inline constexpr char kFileMagic[] = "TZE1";
inline constexpr std::size_t kFileMagicSize = 4;
inline constexpr std::size_t kChunkSize = 64 * 1024;

// File to file, a few blocks of chunks in memory at a time, into a temporary file beside the target
// that is renamed into place only when all went well: a failure leaves no target behind (an
// existing target stays as it was). Names are native paths. Codes as CryptoErrorText: 1 the source
// cannot be opened, 13 it cannot be read, 8 the target cannot be created, 14 written,
// 10 encryption failed, 11 the file is not one the key encrypted (tampered, cut, lengthened,
// another key).
int EncryptFileWithKey(const TSessionKey& key, const std::string& source,
                       const std::string& target);
int DecryptFileWithKey(const TSessionKey& key, const std::string& source,
                       const std::string& target);
