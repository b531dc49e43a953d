#pragma once

namespace testing_support {

// True when something accepts TCP connections on 127.0.0.1:port (a server started by a test
// that prints no "PORT" line of its own).
bool AcceptsConnections(int port);

}  // namespace testing_support
