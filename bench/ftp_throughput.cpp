// One FTP transfer by T_FTP, for bench/ftp_vs_curl.sh: the same work a curl run does.
//   bench_ftp_throughput download host:port /remote/name
//   bench_ftp_throughput upload host:port /remote/name local-file
// Logs in anonymously in passive mode; prints "<bytes> <seconds>" of the data phase, timed as
// curl's own timers do: a download from its first block to its last, an upload from the data
// connection being ready to the server's final reply. A download stays in memory, as the
// program keeps it.
#include <chrono>
#include <cstdio>
#include <string>

#include "net/ftp.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 4 || (mode != "download" && mode != "upload") || (mode == "upload" && argc < 5)) {
    std::fprintf(stderr, "usage: %s download|upload host:port remote [local-file]\n", argv[0]);
    return 2;
  }
  try {
    T_FTP ftp;
    ftp.Peer.Hostname = argv[2];
    ftp.Account.Username = "anonymous";
    ftp.Account.Password = "bench@localhost";
    ftp.Request.URI = argv[3];
    ftp.Account.Passive = true;
    if (mode == "upload") {
      ftp.Stream.LoadFromFile(argv[4]);
      ftp.Request.Mode = tftp_upload;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point start{}, end{};
    ftp.ActionEvents.OnDataReceived = [&](T_FTP&, t_ftp_mode, int n) {
      if (n > 0 && start == Clock::time_point{}) start = Clock::now();
      if (n <= 0) end = Clock::now();
    };
    // An upload counts what it sent: asking the stream its size would read in a file that
    // was sent straight from disk.
    std::size_t sent = 0;
    ftp.ActionEvents.OnDataSent = [&](T_FTP&, t_ftp_mode, int n) {
      if (n > 0) sent += static_cast<std::size_t>(n);
    };
    ftp.ActionEvents.OnBeforeSend = [&](T_FTP&) { start = Clock::now(); };
    ftp.ActionEvents.OnActionComplete = [&](T_FTP&, t_ftp_mode mode) {
      if (mode == tftp_upload) end = Clock::now();
    };
    ftp.Login();
    ftp.Action();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const std::size_t bytes = mode == "upload" ? sent : ftp.Stream.Size();
    if (mode == "download" && static_cast<long long>(bytes) != ftp.Last.Size) {
      std::fprintf(stderr, "download incomplete: %zu of %lld bytes\n", bytes, ftp.Last.Size);
      return 1;
    }
    ftp.Logout();
    std::printf("%zu %.6f\n", bytes, seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
