#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/options.h"

// "Tranzo.cfg" is exactly one record of this many bytes: little-endian integers, one-byte
// booleans, and strings as a length byte followed by up to 255 Windows-1250 bytes.
inline constexpr size_t kOptionsRecordSize = 536;

// The record bytes of options, laid over options.RecordImage when that is a whole record (so
// that bytes no field covers are kept) and over zeros otherwise. Strings longer than 255 bytes
// once encoded are cut to 255.
std::string EncodeOptionsRecord(const TOptions& options);
// Reads the first kOptionsRecordSize bytes; false, options untouched, when bytes is shorter.
bool DecodeOptionsRecord(std::string_view bytes, TOptions& options);
