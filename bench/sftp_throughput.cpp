// One download or upload with TSftpClient, for bench/sftp_libs.sh beside the bare libraries
// and OpenSSH's sftp: what the program's own client costs over the library it stands on.
//
//   bench_sftp_throughput get|put PORT USER KEYFILE KNOWN_HOSTS REMOTE LOCAL
#include <cstdio>
#include <string>

#include "net/sftp_client.h"
#include "platform/pending_file.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: get|put PORT USER KEYFILE KNOWN_HOSTS REMOTE LOCAL\n");
    return 2;
  }
  const std::string op = argv[1];
  TSftpClient client;
  client.Peer.Hostname = std::string("127.0.0.1:") + argv[2];
  client.Credentials.Username = argv[3];
  client.Credentials.KeyFile = argv[4];
  client.Credentials.KnownHostsFile = argv[5];
  client.Credentials.UseAgent = false;
  try {
    if (op == "get") {
      TPendingFile sink(argv[7]);
      client.Download(argv[6], sink);
      sink.Commit();
    } else {
      client.Upload(argv[7], argv[6]);
    }
    client.Logout();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_sftp_throughput: %s\n", e.what());
    return 1;
  }
}
