#pragma once

#include <string>

#include "util/text.h"

struct TVersion {
  int Version = 0, Subversion = 0, Build = 0;
  std::string Text;
};

// "3.1.27 beta" -> 3, 1, 27, "beta"; "" -> all zero. Fewer than two "." raise EConvertError
// "Chybný formát verze"; a part that is not a number raises the usual conversion error.
TVersion ParseVersion(const std::string& text);
