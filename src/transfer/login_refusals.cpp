/*
 * Keeps a record of refused logins and wraps a remote client so that the record is consulted
 * before each operation that may log in. Identity builds the key, Note stores a refusal under it,
 * and Check throws the stored refusal again. TRefusalGuard passes its operations through Guarded,
 * which calls Check first and Note when the client raises ELoginRefused. Aim sets the client,
 * identity and record together and has to run before the guard can check anything. One mutex
 * covers the map, since several connections may share it.
 */
#include "transfer/login_refusals.h"

#include <algorithm>
#include <utility>

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address: the host and the port
// written ("" when none).
void SplitAddress(const std::string& address, std::string& host, std::string& port) {
  // The colons inside brackets belong to the address, so the port is looked for only right after
  // "]": "[::1]:2121" gives host "[::1]" and port "2121". Without a closing bracket the whole text
  // is the host.
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    host = address.substr(0, close == std::string::npos ? address.size() : close + 1);
    if (close != std::string::npos && close + 1 < address.size() && address[close + 1] == ':')
      port = address.substr(close + 2);
    return;
  }
  // Exactly one colon sets off a port. A bare IPv6 address such as "fe80::1" has more and stays
  // whole, with the port left empty.
  const auto colons = std::count(address.begin(), address.end(), ':');
  if (colons == 1) {
    const std::size_t colon = address.find(':');
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    return;
  }
  host = address;
}

}  // namespace

std::string TLoginRefusals::Identity(const std::string& protocol, const std::string& hostAndPort,
                                     std::uint16_t defaultPort, const std::string& user) {
  std::string host, port;
  SplitAddress(hostAndPort, host, port);
  // An address without a port and one that names the default must share an entry: "Host" and
  // "host:21" with default 21 both give "ftp|host|21|user".
  if (port.empty() || port == "0") port = std::to_string(defaultPort);
  // The user goes last: it may hold any character, the parts before it do not hold "|".
  return Lower(protocol) + "|" + Lower(host) + "|" + port + "|" + user;
}

void TLoginRefusals::Note(const std::string& identity, const ELoginRefused& refusal) {
  const std::lock_guard<std::mutex> hold(lock_);
  // A full record still updates an identity it already holds; only new ones are dropped.
  if (refused_.size() >= kMaxEntries && !refused_.contains(identity)) return;
  refused_[identity] = {refusal.Protocol, refusal.Code, refusal.Message()};
}

void TLoginRefusals::Check(const std::string& identity) const {
  const std::lock_guard<std::mutex> hold(lock_);
  const auto found = refused_.find(identity);
  if (found == refused_.end()) return;
  const TRefusal& r = found->second;
  // The exception is built while the lock is held, because r refers into the map; unwinding then
  // releases the lock.
  throw ELoginRefused(r.Protocol, r.Code, r.Message);
}

void TLoginRefusals::Forget() {
  const std::lock_guard<std::mutex> hold(lock_);
  refused_.clear();
}

void TRefusalGuard::Aim(TRemoteClient& client, std::string identity,
                        std::shared_ptr<TLoginRefusals> record) {
  client_ = &client;
  identity_ = std::move(identity);
  record_ = std::move(record);
}

// A client already logged in got past its login: the record is asked only before one. (A
// server that limits the connections of a user may refuse an extra one with 530 while the
// first goes on working.)
template <class F>
auto TRefusalGuard::Guarded(F&& operation) -> decltype(operation()) {
  if (!record_) return operation();
  // This stays outside the try block, so a refusal repeated from the record is not noted a second
  // time.
  if (!client_->IsConnected()) record_->Check(identity_);
  try {
    return operation();
  } catch (const ELoginRefused& refusal) {
    record_->Note(identity_, refusal);
    // The caller sees the first refusal exactly as the client raised it; recording it changes only
    // later calls.
    throw;
  }
}

void TRefusalGuard::Login() {
  Guarded([&] { client_->Login(); });
}

void TRefusalGuard::CheckConnectionOrLogin() {
  Guarded([&] { client_->CheckConnectionOrLogin(); });
}

void TRefusalGuard::Noop() {
  Guarded([&] { client_->Noop(); });
}

TFtpTransferResult TRefusalGuard::Download(const std::string& remotePath, TMemoryStream& sink,
                                           TFtpProgress* progress, long long maxBytes,
                                           TFtpResumable* resumable,
                                           const TNextTransferQuery& next) {
  return Guarded(
      [&] { return client_->Download(remotePath, sink, progress, maxBytes, resumable, next); });
}

TFtpTransferResult TRefusalGuard::Upload(TMemoryStream& source, const std::string& remotePath,
                                         TFtpProgress* progress, TUploadStart start,
                                         TUploadCheck check) {
  return Guarded([&] { return client_->Upload(source, remotePath, progress, start, check); });
}

void TRefusalGuard::CheckStoredSize(const std::string& remotePath, long long size) {
  Guarded([&] { client_->CheckStoredSize(remotePath, size); });
}

void TRefusalGuard::Delete(const std::string& remotePath) {
  Guarded([&] { client_->Delete(remotePath); });
}

void TRefusalGuard::MakeDirPath(const std::string& path) {
  Guarded([&] { client_->MakeDirPath(path); });
}

long long TRefusalGuard::RemoteSize(const std::string& remotePath) {
  return Guarded([&] { return client_->RemoteSize(remotePath); });
}
