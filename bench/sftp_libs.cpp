// The two SSH libraries Debian offers, side by side on the same file and server: one download
// or upload over SFTP, as plainly as each library's documentation shows it (libssh2 pipelines
// inside sftp_read/sftp_write given a large buffer; libssh 0.10 pipelines reads through its
// asynchronous calls and has no asynchronous write). Run by bench/sftp_libs.sh.
//
//   bench_sftp_libs libssh|libssh2 get|put PORT USER KEYFILE KNOWN_HOSTS REMOTE LOCAL
#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// The fields stand in the order main's brace initialiser fills them, so adding or moving one means
// changing that list too. The port is last here although it is third on the command line.
struct Args {
  std::string lib, op, user, key, knownHosts, remote, local;
  int port = 0;
};

// Ends the process with status 1 at the first error. Callers therefore go on without a check after
// it, and no handle is released on a failed run.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_sftp_libs: %s\n", what.c_str());
  std::exit(1);
}

// write may take fewer bytes than it is given, so the loop moves on by what was accepted until
// nothing is left. A size of zero writes nothing, which Get1 relies on at the end of a file.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) Fail("local write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// ---------------------------------------------------------------------------------------------
// libssh2

int ConnectLoopback(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail("connect");
  const int on = 1;  // as libssh's SSH_OPTIONS_NODELAY below, and as curl does
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return s;
}

// The libssh2 handshake does not compare the host key with known_hosts by itself. This must run
// after the handshake, which supplies the key, and before authentication. An absent or different
// key ends the run.
void CheckKnownHost2(LIBSSH2_SESSION* s, const Args& a) {
  LIBSSH2_KNOWNHOSTS* kh = libssh2_knownhost_init(s);
  if (libssh2_knownhost_readfile(kh, a.knownHosts.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0)
    Fail("known_hosts");
  std::size_t len = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(s, &len, &type);
  libssh2_knownhost* found = nullptr;
  const int r = libssh2_knownhost_checkp(
      kh, "127.0.0.1", a.port, key, len,
      LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | LIBSSH2_KNOWNHOST_KEY_ED25519,
      &found);
  // Only the result code is used from here on; found points into the list being freed.
  libssh2_knownhost_free(kh);
  if (r != LIBSSH2_KNOWNHOST_CHECK_MATCH) Fail("host key not known");
}

void Run2(const Args& a) {
  libssh2_init(0);
  const int sock = ConnectLoopback(a.port);
  LIBSSH2_SESSION* s = libssh2_session_init();
  if (libssh2_session_handshake(s, sock) != 0) Fail("handshake");
  CheckKnownHost2(s, a);
  if (libssh2_userauth_publickey_fromfile(s, a.user.c_str(), nullptr, a.key.c_str(), nullptr))
    Fail("auth");
  LIBSSH2_SFTP* sftp = libssh2_sftp_init(s);
  if (!sftp) Fail("sftp");
  // One mebibyte, so that a single call gives the library enough room to keep many requests under
  // way.
  std::vector<char> buf(1 << 20);
  if (a.op == "get") {
    LIBSSH2_SFTP_HANDLE* h = libssh2_sftp_open(sftp, a.remote.c_str(), LIBSSH2_FXF_READ, 0);
    if (!h) Fail("open remote");
    const int fd = open(a.local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while ((n = libssh2_sftp_read(h, buf.data(), buf.size())) > 0)
      WriteAll(fd, buf.data(), static_cast<std::size_t>(n));
    if (n < 0) Fail("read");
    close(fd);
    libssh2_sftp_close(h);
  } else {
    LIBSSH2_SFTP_HANDLE* h = libssh2_sftp_open(
        sftp, a.remote.c_str(), LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644);
    if (!h) Fail("open remote");
    const int fd = open(a.local.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) {
      // A write may accept only part of the buffer. If 30000 of 1048576 bytes are taken, the next
      // call starts at offset 30000 with 1018576 left.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = libssh2_sftp_write(h, buf.data() + done, static_cast<size_t>(n - done));
        if (w < 0) Fail("write");
        done += w;
      }
    }
    close(fd);
    libssh2_sftp_close(h);
  }
  // SFTP closes before the session that carries it, and the socket goes last because the
  // disconnect message still travels over it.
  libssh2_sftp_shutdown(sftp);
  libssh2_session_disconnect(s, "bye");
  libssh2_session_free(s);
  close(sock);
}

// ---------------------------------------------------------------------------------------------
// libssh

constexpr int kChunk = 32 << 10;  // what OpenSSH's own sftp asks for per request
// With kChunk at 32768 bytes, 64 requests ask for 2097152 bytes ahead of the reader.
constexpr int kInFlight = 64;     // requests kept outstanding, as sftp's -R default

// Keeps a queue of read requests and collects their answers oldest first, so the blocks reach the
// local file in order. For 100000 bytes, four answers carry 32768, 32768, 32768 and 1696 bytes,
// each replaced by a new request; the fifth returns 0 and the other 63 are drained.
void Get1(sftp_session sftp, const Args& a) {
  sftp_file f = sftp_open(sftp, a.remote.c_str(), O_RDONLY, 0);
  if (!f) Fail("open remote");
  // Blocking mode makes sftp_async_read wait for its answer instead of returning "try again",
  // which the loop would take for an error.
  sftp_file_set_blocking(f);
  const int fd = open(a.local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(kChunk);
  std::deque<int> ids;
  bool eof = false;
  for (int i = 0; i < kInFlight; ++i) ids.push_back(sftp_async_read_begin(f, kChunk));
  while (!ids.empty()) {
    const int id = ids.front();
    ids.pop_front();
    const int n = sftp_async_read(f, buf.data(), kChunk, static_cast<uint32_t>(id));
    if (n < 0) Fail("read");
    if (n == 0) eof = true;
    WriteAll(fd, buf.data(), static_cast<std::size_t>(n));
    // After the end of the file no request is added, so the queue empties and the loop ends.
    if (!eof) ids.push_back(sftp_async_read_begin(f, kChunk));
  }
  close(fd);
  sftp_close(f);
}

// Each sftp_write waits for the server's answer before the next block is read, so only one request
// is outstanding at a time.
void Put1(sftp_session sftp, const Args& a) {
  sftp_file f = sftp_open(sftp, a.remote.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!f) Fail("open remote");
  const int fd = open(a.local.c_str(), O_RDONLY);
  std::vector<char> buf(kChunk);
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0)
    if (sftp_write(f, buf.data(), static_cast<size_t>(n)) != n) Fail("write");
  close(fd);
  sftp_close(f);
}

void Run1(const Args& a) {
  ssh_session s = ssh_new();
  const unsigned port = static_cast<unsigned>(a.port);
  // The options must be set before ssh_connect, which uses them.
  ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, a.user.c_str());
  ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, a.knownHosts.c_str());
  // Without it each synchronous write waits for the peer's delayed acknowledgement.
  const int on = 1;
  ssh_options_set(s, SSH_OPTIONS_NODELAY, &on);
  if (ssh_connect(s) != SSH_OK) Fail(ssh_get_error(s));
  // Connecting does not judge the host key, so it is checked here, before the user authenticates.
  if (ssh_session_is_known_server(s) != SSH_KNOWN_HOSTS_OK) Fail("host key not known");
  ssh_key key = nullptr;
  // No passphrase or callback is given, so the key file must be unencrypted.
  if (ssh_pki_import_privkey_file(a.key.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK)
    Fail("key");
  if (ssh_userauth_publickey(s, nullptr, key) != SSH_AUTH_SUCCESS) Fail("auth");
  sftp_session sftp = sftp_new(s);
  if (!sftp || sftp_init(sftp) != SSH_OK) Fail("sftp");
  if (a.op == "get")
    Get1(sftp, a);
  else
    Put1(sftp, a);
  sftp_free(sftp);
  ssh_key_free(key);
  ssh_disconnect(s);
  ssh_free(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) Fail("usage: libssh|libssh2 get|put PORT USER KEYFILE KNOWN_HOSTS REMOTE LOCAL");
  // Any operation other than "get" is run as an upload.
  Args a{argv[1], argv[2], argv[4], argv[5], argv[6], argv[7], argv[8], std::atoi(argv[3])};
  if (a.lib == "libssh2")
    Run2(a);
  else if (a.lib == "libssh")
    Run1(a);
  else
    Fail("unknown library " + a.lib);
}
