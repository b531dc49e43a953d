// Pages on lighttpd with PHP, a common shop server, at a port of its own: lighttpd refuses a
// request whose Host header lacks the port its URL names.
#include <gtest/gtest.h>

#include "net/http.h"
#include "support/lighttpd.h"
#include "support/process.h"

namespace {

using testing_support::LighttpdPhp;

TEST(HttpLighttpd, PageAtAnotherPortAnswersGetAndPost) {
  if (!LighttpdPhp::Available()) GTEST_SKIP() << "lighttpd or php-cgi is not installed";
  LighttpdPhp server;
  std::filesystem::create_directories(server.Root() / "obchod");
  // The page returns the Host header, the raw body and the password as PHP sees them. It trims the
  // password because the line end sent after the form becomes part of the last field's value.
  testing_support::WriteFileBytes(
      server.Root() / "obchod" / "import.php",
      "<?php header('Content-Type: text/plain');\n"
      "echo 'host=', $_SERVER['HTTP_HOST'], \"\\n\";\n"
      "echo 'data=', file_get_contents('php://input'), \"\\n\";\n"
      "echo 'pass=', isset($_REQUEST['pass']) ? trim($_REQUEST['pass']) : '', \"\\n\";\n"
      "echo \"OK import\\n\";\n");
  const std::string url = "http://" + server.HostPort() + "/obchod/import.php";
  // The same server 40 ms away, as a shop's server is.
  testing_support::ChildProcess relay(std::vector<std::string>{
      testing_support::kPython, testing_support::FixturePath("delay_relay.py"), "--ports",
      std::to_string(server.Port()), "--delay-ms", "40"});
  // The relay has to be listening before the first distant case connects, so the test waits for
  // its line.
  ASSERT_EQ(relay.ReadLine(), "READY");
  // The relay takes the server's own port number on another loopback address, so the two differ
  // only in the host.
  const std::string distant = "127.0.0.2:" + std::to_string(server.Port());
  struct Case {
    const char* what;
    std::string form;  // empty: GET
    std::string url;
  };
  const std::vector<Case> cases = {
      {"GET", "", url + "?pass=tajne"},
      {"POST", "a=1&pass=tajne", url},
      {"GET over a distance", "", "http://" + distant + "/obchod/import.php?pass=tajne"},
      {"POST over a distance", "a=1&pass=tajne", "http://" + distant + "/obchod/import.php"},
  };
  // Each case gets a client of its own, so no answer or stream content carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    T_HTTP http;
    http.Request.NoCache = true;
    http.Request.URL = c.url;
    if (c.form.empty()) {
      http.Action();
    } else {
      http.Stream.SetBytes(c.form + "\r\n");
      http.Post();
    }
    EXPECT_EQ(http.Answer.StatusCode, 200) << server.ErrorLog();
    // The host must come back with its port, exactly as the URL names it. A GET leaves data empty,
    // while the POST gives "a=1&pass=tajne" and its line end; the password arrives either way.
    EXPECT_EQ(std::string(http.Stream.Bytes()),
              "host=" + (c.url.find(distant) != std::string::npos ? distant : server.HostPort()) +
                  "\ndata=" + (c.form.empty() ? "" : c.form + "\r\n") +
                  "\npass=tajne\nOK import\n");
  }
}

}  // namespace
