#pragma once

// A program folder, a real interpreter with the transfer commands registered, the FTP client
// they drive, and helpers to write the scripts that run them.

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "net/ftp.h"
#include "script/interp_harness.h"
#include "support/ftp_server.h"
#include "support/log_watch.h"
#include "transfer/ftp_transfers.h"

namespace transfer_test {

// One command line of a script; the fields past Flags[1] stay at their defaults.
inline std::string Cmd(int kind, const std::string& description, const std::string& source,
                       const std::string& target, bool flag0 = false, bool flag1 = false) {
  return "Prikaz=" + std::to_string(kind) + ";" + description + ";1;" + source + ";" + target +
         ";;;;0;0;0;0;0;" + (flag0 ? "1" : "0") + ";" + (flag1 ? "1" : "0") + ";0;0;0;0;0;0;0;0";
}

// The lines a condition writes for the previous command's result.
// The byte counts of the transfers' "Přeneseno N bytů." lines, in log order.
inline std::vector<long long> Moved(const std::vector<std::string>& lines) {
  static const std::regex moved("Přeneseno ([0-9]+) bytů\\.");
  std::vector<long long> counts;
  std::smatch m;
  for (const auto& line : lines)
    if (std::regex_search(line, m, moved)) counts.push_back(std::stoll(m[1]));
  return counts;
}

inline const char* const kOk = "podmínka je splněna";
inline const char* const kFailed = "podmínka není splněna";

// The commands followed by a condition on the last one's result, so the log shows it.
inline std::vector<std::string> WithResult(std::vector<std::string> commands) {
  commands.push_back(Cmd(5, "?", "", ""));
  commands.push_back(Cmd(6, "-", "", ""));
  return commands;
}

// The connection keys of a script for the shop's account on server.
inline std::vector<std::string> Settings(const testing_support::FtpPeer& server,
                                         const std::string& remotePath) {
  return {"FTPServer=" + server.Address(), "FTP Vzdalena cesta=" + remotePath,
          "Jmeno=" + server.User(), "Heslo=" + server.Password(), "PasivniMod=1"};
}

// Records the transfers' progress as "kind value name[ sent]" (their other events go to the
// run's log and user interface) and gives them the fixture's settings of a broken batch
// connection.
class TransferWatcher : public TRunEventSink, public TTransferSettings, public THostKeyTrust {
 public:
  TransferWatcher(TCommandContext& context, std::vector<std::string>& progress,
                  const bool& autoContinue, const int& connectionTimeout, const int& connections)
      : context_(context),
        progress_(progress),
        autoContinue_(autoContinue),
        connectionTimeout_(connectionTimeout),
        connections_(connections) {}
  void Publish(const TRunEvent& event) override {
    const auto* p = std::get_if<TRunProgress>(&event);
    if (!p) return WriteToRun(context_, event);
    progress_.push_back(std::to_string(static_cast<int>(p->Kind)) + " " + std::to_string(p->Done) +
                        " " + p->File + (p->Sent ? " sent" : ""));
    if (OnProgress) OnProgress(p->Kind, p->Done, p->File, p->Sent);
  }
  TRunAnswer Ask(const TRunQuestion& question) override {
    return context_.Ui().AnswerQuestion(question);
  }
  bool AutoContinue() const override { return autoContinue_; }
  int ConnectionTimeout() const override { return connectionTimeout_; }
  int Connections() const override { return connections_; }
  // Answers the question about an unknown SFTP key; the fixture asks it only once a test sets
  // Transfers.HostKeyTrust to this watcher.
  bool TrustHostKey(const std::string& question) override { return TrustHook(question); }

  // A test's own look at each report, after it is recorded.
  std::function<void(TProgressKind kind, long long value, const std::string& name, bool sent)>
      OnProgress;
  std::function<bool(const std::string& question)> TrustHook = [](const std::string&) {
    return false;
  };

 private:
  TCommandContext& context_;
  std::vector<std::string>& progress_;
  const bool& autoContinue_;
  const int& connectionTimeout_;
  const int& connections_;
};

class TransferRun : public interp_test::RunFixture {
 public:
  TransferRun()
      : Transfers(Ftp, Soubor, Interp),
        Watcher(Interp, Progress, AutoContinue, ConnectionTimeout, Connections) {
    Ftp.Events.Pump = [this] { Ui.ProcessMessages(); };
    // Waits that only a broken peer reaches are shortened; real servers answer at once.
    Ftp.Limits.LateReplyMs = 1000;
    Ftp.Limits.LingerSeconds = 2;
    Ftp.Limits.ReadCallMs = 10000;
    Ftp.Limits.DefaultIdleMs = 10000;
    Ftp.Limits.LineMs = 10000;
    RegisterTransferCommands(Interp.Handlers, Transfers);
    Interp.Local.PausePollMs = 1;
    Transfers.Run = &Interp;
    Transfers.RunEvents = &Watcher;
    Transfers.Settings = &Watcher;
    Transfers.DialUp = &Services;
    Transfers.ReconnectPauseSeconds = 0;
    Services.AbortNetworkHook = [this] { Transfers.AbortClients(); };
    Services.FtpLogoutHook = [this] { Transfers.LogoutAfterRun(); };
  }

  // Loads settings + commands as a script and runs it; adjust may change the loaded settings.
  void RunScript(const std::vector<std::string>& settings, const std::vector<std::string>& commands,
                 const std::function<void(TSoubor&)>& adjust = {}) {
    std::vector<std::string> lines = settings;
    lines.insert(lines.end(), commands.begin(), commands.end());
    LoadLines(lines);
    if (adjust) adjust(Soubor);
    Run();
  }

  // Runs the script in a child process that dies on the spot, as in a crash, when a log line
  // holding point is written for the occurrence-th time; onLine sees every line before that.
  // True when the child died there (false: it ended without reaching the point).
  bool CrashesAt(const std::vector<std::string>& settings, const std::vector<std::string>& commands,
                 const std::string& point, int occurrence = 1,
                 const std::function<void(const std::string&)>& onLine = {});

  // The file's bytes in the program folder; "" when missing.
  std::string Local(const std::string& name) const;
  void PutLocal(const std::string& name, const std::string& bytes) const;
  // The lines of a list file in the program folder (a last line without CR LF counts too).
  std::vector<std::string> FileLines(const std::string& name) const;
  // The exchange log with the command headers folded (see Condensed), "<br>" removed.
  std::vector<std::string> Lines() const;

  T_FTP Ftp;
  TFtpTransfers Transfers;
  std::vector<std::string> Progress;
  bool AutoContinue = true;
  int ConnectionTimeout = 600;
  int Connections = 1;
  TransferWatcher Watcher;
};

using testing_support::LogWatch;

void Put(const std::filesystem::path& path, const std::string& bytes);

// After a stopped upload batch of lines "data\\x.txt;prijem/x.txt;": every line is either
// still in the list or in the done file, never both and never neither, and every done line's
// file is on the server in remoteFolder.
void ExpectEachLineListedOnce(const TransferRun& f, const std::string& list,
                              const std::string& doneFile, const std::vector<std::string>& lines,
                              const std::filesystem::path& remoteFolder);

}  // namespace transfer_test
