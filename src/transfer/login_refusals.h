#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/login_refused.h"
#include "net/remote_client.h"

// The logins a server refused during one run, by server and user. A login refused once is not
// tried again in that run: every later command for the same server and user fails at once with
// the server's answer, so that a wrong password reaches the server once per run, not once per
// attempt of every command. Shared by the connections of a batch (each on a thread of its own).
class TLoginRefusals {
 public:
  // Entries beyond this are not kept (a run naming that many servers in its URLs): such a
  // server is asked again, as it would be without the record.
  static constexpr std::size_t kMaxEntries = 256;

  // Who logs in where: protocol, host (any letter case), port (defaultPort when the address
  // names none) and user.
  static std::string Identity(const std::string& protocol, const std::string& hostAndPort,
                              std::uint16_t defaultPort, const std::string& user);

  void Note(const std::string& identity, const ELoginRefused& refusal);
  // Raises the refusal recorded for identity again; returns when there is none.
  void Check(const std::string& identity) const;
  // The run ended: the next one (in the editor, after the password was mended) asks afresh.
  void Forget();

 private:
  struct TRefusal {
    std::string Protocol;
    int Code = 0;
    std::string Message;
  };
  mutable std::mutex lock_;
  std::map<std::string, TRefusal> refused_;
};

// The client of a transfer session as the transfers see it: each operation that may log in is
// first checked against the run's refused logins and, when the server refuses the login,
// records it. What cannot log in (Logout, the state of the last reply) passes straight through.
class TRefusalGuard : public TRemoteClient {
 public:
  explicit TRefusalGuard(TRemoteClient& client) : client_(&client) {}

  // The client the session's address picked, who logs in with it, and the run's record (none:
  // nothing is checked or recorded).
  void Aim(TRemoteClient& client, std::string identity, std::shared_ptr<TLoginRefusals> record);

  void Login() override;
  void Logout() override { client_->Logout(); }
  bool IsConnected() const override { return client_->IsConnected(); }
  void CheckConnectionOrLogin() override;
  void Noop() override;
  TFtpTransferResult Download(const std::string& remotePath, TMemoryStream& sink,
                              TFtpProgress* progress, long long maxBytes, TFtpResumable* resumable,
                              const TNextTransferQuery& next) override;
  TFtpTransferResult Upload(TMemoryStream& source, const std::string& remotePath,
                            TFtpProgress* progress, TUploadStart start,
                            TUploadCheck check) override;
  void CheckStoredSize(const std::string& remotePath, long long size) override;
  void Delete(const std::string& remotePath) override;
  void MakeDirPath(const std::string& path) override;
  long long RemoteSize(const std::string& remotePath) override;
  bool RefusedAsMissing() const override { return client_->RefusedAsMissing(); }
  std::string LastReplyText() const override { return client_->LastReplyText(); }

 private:
  template <class F>
  auto Guarded(F&& operation) -> decltype(operation());

  TRemoteClient* client_;
  std::string identity_;
  std::shared_ptr<TLoginRefusals> record_;
};
