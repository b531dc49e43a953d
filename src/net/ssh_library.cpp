// The SSH library, loaded when the first SFTP session starts rather than with the program.
//
// Linked in the ordinary way, libssh and the Kerberos libraries it brings (eight in all) are
// mapped and relocated at every start, although most runs never open an SFTP session: about a
// fifth of a short run's start-up. Each function the SFTP client calls is defined here under
// its own name and passes the call on to the library, opened by its file name on first use;
// a program linked with --as-needed then does not load libssh at start. A function of the
// library not listed here is still linked from it directly (and brings the library back at
// start), so a new call in the client works either way.
#include <dlfcn.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The library's file name for the version the program was built against (soname 4 since 0.5).
const char* const kSshLibrary = "libssh.so.4";

void* SshLibrary() {
  static void* const handle = dlopen(kSshLibrary, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

// The library's own function, or nullptr when the library or the function is missing.
template <typename Fn>
Fn Resolve(const char* name) {
  void* library = SshLibrary();
  return library != nullptr ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

// For the functions that need a session or a key: neither exists without the library, so a
// missing one here is a broken installation.
template <typename Fn>
Fn Required(const char* name) {
  const Fn fn = Resolve<Fn>(name);
  if (fn == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "%s: %s\n", kSshLibrary, why != nullptr ? why : name);
    std::abort();
  }
  return fn;
}

}  // namespace

#define TRANZO_SSH_FORWARD(ret, name, params, args)          \
  ret name params {                                          \
    static const auto fn = Required<decltype(&name)>(#name); \
    return fn args;                                          \
  }

extern "C" {

// The two calls that come before any session: without the library they fail as the library's
// own do, and the client reports that SSH cannot be prepared.
int ssh_init(void) {
  static const auto fn = Resolve<decltype(&ssh_init)>("ssh_init");
  return fn != nullptr ? fn() : SSH_ERROR;
}

ssh_session ssh_new(void) {
  static const auto fn = Resolve<decltype(&ssh_new)>("ssh_new");
  return fn != nullptr ? fn() : nullptr;
}

TRANZO_SSH_FORWARD(int, ssh_channel_is_closed, (ssh_channel c), (c))
TRANZO_SSH_FORWARD(int, ssh_channel_is_eof, (ssh_channel c), (c))
TRANZO_SSH_FORWARD(ssh_channel, ssh_channel_new, (ssh_session s), (s))
TRANZO_SSH_FORWARD(int, ssh_channel_open_session, (ssh_channel c), (c))
TRANZO_SSH_FORWARD(int, ssh_channel_read_timeout,
                   (ssh_channel c, void* dest, uint32_t count, int is_stderr, int timeout_ms),
                   (c, dest, count, is_stderr, timeout_ms))
TRANZO_SSH_FORWARD(int, ssh_channel_request_subsystem, (ssh_channel c, const char* subsystem),
                   (c, subsystem))
TRANZO_SSH_FORWARD(int, ssh_channel_write, (ssh_channel c, const void* data, uint32_t len),
                   (c, data, len))
TRANZO_SSH_FORWARD(int, ssh_connect, (ssh_session s), (s))
TRANZO_SSH_FORWARD(void, ssh_disconnect, (ssh_session s), (s))
TRANZO_SSH_FORWARD(void, ssh_free, (ssh_session s), (s))
TRANZO_SSH_FORWARD(const char*, ssh_get_cipher_out, (ssh_session s), (s))
TRANZO_SSH_FORWARD(const char*, ssh_get_error, (void* error), (error))
TRANZO_SSH_FORWARD(const char*, ssh_get_hmac_out, (ssh_session s), (s))
TRANZO_SSH_FORWARD(const char*, ssh_get_kex_algo, (ssh_session s), (s))
TRANZO_SSH_FORWARD(int, ssh_get_poll_flags, (ssh_session s), (s))
TRANZO_SSH_FORWARD(int, ssh_get_server_publickey, (ssh_session s, ssh_key* key), (s, key))
TRANZO_SSH_FORWARD(int, ssh_get_status, (ssh_session s), (s))
TRANZO_SSH_FORWARD(int, ssh_is_connected, (ssh_session s), (s))
TRANZO_SSH_FORWARD(void, ssh_key_free, (ssh_key key), (key))
TRANZO_SSH_FORWARD(enum ssh_keytypes_e, ssh_key_type, (const ssh_key key), (key))
TRANZO_SSH_FORWARD(const char*, ssh_key_type_to_char, (enum ssh_keytypes_e type), (type))
TRANZO_SSH_FORWARD(int, ssh_options_set,
                   (ssh_session s, enum ssh_options_e type, const void* value), (s, type, value))
TRANZO_SSH_FORWARD(int, ssh_pki_export_pubkey_base64, (const ssh_key key, char** b64), (key, b64))
TRANZO_SSH_FORWARD(int, ssh_pki_import_privkey_file,
                   (const char* filename, const char* passphrase, ssh_auth_callback auth_fn,
                    void* auth_data, ssh_key* pkey),
                   (filename, passphrase, auth_fn, auth_data, pkey))
TRANZO_SSH_FORWARD(void, ssh_set_blocking, (ssh_session s, int blocking), (s, blocking))
TRANZO_SSH_FORWARD(int, ssh_set_channel_callbacks, (ssh_channel c, ssh_channel_callbacks cb),
                   (c, cb))
TRANZO_SSH_FORWARD(void, ssh_string_free_char, (char* text), (text))
TRANZO_SSH_FORWARD(int, ssh_userauth_agent, (ssh_session s, const char* user), (s, user))
TRANZO_SSH_FORWARD(int, ssh_userauth_kbdint, (ssh_session s, const char* user, const char* sub),
                   (s, user, sub))
TRANZO_SSH_FORWARD(int, ssh_userauth_kbdint_getnprompts, (ssh_session s), (s))
TRANZO_SSH_FORWARD(int, ssh_userauth_kbdint_setanswer,
                   (ssh_session s, unsigned int i, const char* answer), (s, i, answer))
TRANZO_SSH_FORWARD(int, ssh_userauth_list, (ssh_session s, const char* user), (s, user))
TRANZO_SSH_FORWARD(int, ssh_userauth_none, (ssh_session s, const char* user), (s, user))
TRANZO_SSH_FORWARD(int, ssh_userauth_password, (ssh_session s, const char* user, const char* pw),
                   (s, user, pw))
TRANZO_SSH_FORWARD(int, ssh_userauth_publickey,
                   (ssh_session s, const char* user, const ssh_key key), (s, user, key))

}  // extern "C"
