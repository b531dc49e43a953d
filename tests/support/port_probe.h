#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

// True when something accepts TCP connections on 127.0.0.1:port (a server started by a test
// that prints no "PORT" line of its own).
bool AcceptsConnections(int port);

// Starts a server that takes its port from its configuration instead of announcing one.
// configure writes the configuration for a port and returns the command line. The free port
// may be taken by someone else before the server binds it, so a few ports are tried; port
// receives the one that worked. Throws "<name> did not start" when none did.
std::unique_ptr<ChildProcess> StartOnFreePort(
    const std::string& name, const std::function<std::vector<std::string>(int port)>& configure,
    int& port);

}  // namespace testing_support
