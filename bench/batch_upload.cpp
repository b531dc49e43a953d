// One batch upload by list through the transfer commands, for bench/batch_vs_curl.sh: the same
// work one curl run with many URLs does.
//   bench_batch_upload host:port user password list-file [active]
// The list's lines name absolute local files and their remote names. Prints the seconds the
// batch took; fails unless every line was sent.
#include <chrono>
#include <cstdio>
#include <string>

#include "log/log_writers.h"
#include "log/my_log.h"
#include "net/ftp.h"
#include "script/command_table.h"
#include "script/soubor.h"
#include "transfer/ftp_transfers.h"

namespace {

class BenchContext : public TCommandContext {
 public:
  bool Result() const override { return result_; }
  void SetResult(bool value) override { result_ = value; }
  bool AbortRequested() const override { return false; }
  bool SecureTransfer() const override { return false; }
  TMyLog& Log() override { return log_; }
  UiHost& Ui() override { return ui_; }

 private:
  bool result_ = false;
  TMyLog log_;
  UiHost ui_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s host:port user password list-file [active]\n", argv[0]);
    return 2;
  }
  try {
    TSoubor soubor;
    soubor.FTPServer = argv[1];
    soubor.UserName = argv[2];
    soubor.Password = argv[3];
    soubor.Passive = !(argc > 5 && std::string(argv[5]) == "active");
    BenchContext context;
    T_FTP ftp;
    TFtpTransfers transfers(ftp, soubor, context);
    const auto start = std::chrono::steady_clock::now();
    const bool sent = transfers.UploadByList(argv[4], "", false, false).Succeeded();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ftp.Logout();
    if (!sent) {
      for (const std::string& line : context.Log().Items())
        std::fprintf(stderr, "%s\n", line.c_str());
      std::fprintf(stderr, "the batch failed\n");
      return 1;
    }
    std::printf("%.6f\n", seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
