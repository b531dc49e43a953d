#pragma once

#include <cstddef>
#include <string>

#include "secure/session_key.h"

// An encrypted file: the magic "TZE2", the secretstream header, then the plain file in chunks
// of kChunkSize bytes (the last one shorter, possibly empty), each sealed with its own tag; the
// last one carries the final tag, so a cut or a lengthened file does not decrypt.
// Every chunk carries as associated data the way the file travels and its remote name (see
// FileAssociatedData): without it, whoever may write to the shop's FTP folder could serve one
// file of the session in place of another, or the client's own upload back to it. Files of
// the first version ("TZE1") had no such binding and are refused like tampered ones.
inline constexpr char kFileMagic[] = "TZE2";
inline constexpr std::size_t kFileMagicSize = 4;
inline constexpr std::size_t kChunkSize = 64 * 1024;

// The way a file travels: the side that writes it encrypts, the other side decrypts.
enum class TFileDirection { ToServer, ToClient };

// "TZE2 to-server name" or "TZE2 to-client name", where name is the last part of the plain
// file's remote name (after the last "/" or "\\"; a single file travels as name + ".zie")
// with ASCII letters in lower case, in Windows-1250 as the name travels on the wire: client and
// server may address the shop's FTP folder by different paths, and Windows servers ignore the case
// of names.
std::string FileAssociatedData(TFileDirection direction, const std::string& remoteName);

// File to file, a few blocks of chunks in memory at a time, into a temporary file beside the target
// that is renamed into place only when all went well: a failure leaves no target behind (an
// existing target stays as it was). Names are native paths. Codes as CryptoErrorText: 1 the source
// cannot be opened, 13 it cannot be read, 8 the target cannot be created, 14 written,
// 10 encryption failed, 11 the file is not one the key encrypted (tampered, cut, lengthened,
// another key).
// 11 also when the file was bound to another remote name or direction.
int EncryptFileWithKey(const TSessionKey& key, const std::string& source, const std::string& target,
                       const std::string& associatedData);
int DecryptFileWithKey(const TSessionKey& key, const std::string& source, const std::string& target,
                       const std::string& associatedData);
