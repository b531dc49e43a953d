#pragma once

#include <string>

#include "dialup/ras_api.h"

// One active dial-up connection as the dial-up component reported it.
struct TSpojeni {
  int Handle = 0;
  std::string EntryName;
  std::string DeviceName;
  std::string DeviceType;
  RasConnStatusA Status{};
  std::string StatusString;
};
