#pragma once

#include <string>

enum class TLanguage : unsigned char { English, Czech };

// The text of a connection state of the remote-access library; empty for a state it does not
// name.
std::string RasStateName(unsigned state, TLanguage language);
