#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/shop_pages.h"

namespace testing_support {

// One request as the page fixture received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // as in the request line
  std::string version;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;                                          // decoded from Windows-1250
  std::map<std::string, std::string> fields;                 // of query and body

  // Value of the first header of that name (any letter case); "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// tests/fixtures/shop_http.py on a free port of 127.0.0.1, recording every request.
class ShopHttpServer {
 public:
  // pages: added to the built-in table, or replacing it with onlyPages.
  explicit ShopHttpServer(const ShopPages& pages = {}, bool onlyPages = false);
  // The same pages over HTTPS with this certificate chain and key (PEM files).
  ShopHttpServer(const ShopPages& pages, const std::string& tlsCert, const std::string& tlsKey);
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<RecordedRequest> Requests() const;

 private:
  ShopHttpServer(const ShopPages& pages, bool onlyPages, const std::vector<std::string>& extraArgs);
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace testing_support
