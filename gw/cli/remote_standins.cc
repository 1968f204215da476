// Stand-ins for libgit2's SSH and Kerberos (GSSAPI) dependencies.
//
// Gantrywell only ever reads local repositories: it never fetches, pushes or
// clones, so libgit2's SSH transport and its HTTP Negotiate authentication are
// never used. Linked in for real, they cost every start of the program, and
// the program starts on every agent write and hook event: libssh2 brings
// OpenSSL's archive with its start-up code and tables of patched addresses,
// and the GSSAPI library loads seven shared Kerberos libraries; together some
// 3.5 ms of a 10 ms start. With the static archives, these definitions take
// their place. libssh2_init succeeds (libgit2 refuses to start otherwise), no
// SSH session can ever be created, and the Negotiate mechanism reports itself
// unavailable, so a remote operation fails with libgit2's own error instead of
// connecting.
#include <libssh2.h>

#include <cstdint>

extern "C" {

// ---- libssh2 -----------------------------------------------------------------

int libssh2_init(int /*flags*/) { return 0; }
void libssh2_exit(void) {}

LIBSSH2_SESSION* libssh2_session_init_ex(LIBSSH2_ALLOC_FUNC((*/*my_alloc*/)), LIBSSH2_FREE_FUNC((*/*my_free*/)),
                                         LIBSSH2_REALLOC_FUNC((*/*my_realloc*/)), void* /*abstract*/) {
  return nullptr;
}

// Nothing below can be reached without a session; each fails as libssh2 does.
namespace {
constexpr int kFailed = LIBSSH2_ERROR_BAD_USE;
char kNoSsh[] = "SSH is not available in this program";
}  // namespace

void** libssh2_session_abstract(LIBSSH2_SESSION* /*session*/) { return nullptr; }
int libssh2_session_handshake(LIBSSH2_SESSION* /*session*/, libssh2_socket_t /*sock*/) { return kFailed; }
int libssh2_session_disconnect_ex(LIBSSH2_SESSION* /*session*/, int /*reason*/, const char* /*description*/,
                                  const char* /*lang*/) {
  return kFailed;
}
int libssh2_session_free(LIBSSH2_SESSION* /*session*/) { return 0; }
const char* libssh2_hostkey_hash(LIBSSH2_SESSION* /*session*/, int /*hash_type*/) { return nullptr; }
const char* libssh2_session_hostkey(LIBSSH2_SESSION* /*session*/, size_t* len, int* type) {
  if (len) *len = 0;
  if (type) *type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  return nullptr;
}
int libssh2_session_method_pref(LIBSSH2_SESSION* /*session*/, int /*method_type*/, const char* /*prefs*/) {
  return kFailed;
}
int libssh2_session_last_error(LIBSSH2_SESSION* /*session*/, char** errmsg, int* errmsg_len, int /*want_buf*/) {
  if (errmsg) *errmsg = kNoSsh;
  if (errmsg_len) *errmsg_len = static_cast<int>(sizeof(kNoSsh) - 1);
  return kFailed;
}
void libssh2_session_set_blocking(LIBSSH2_SESSION* /*session*/, int /*blocking*/) {}

char* libssh2_userauth_list(LIBSSH2_SESSION* /*session*/, const char* /*username*/, unsigned int /*username_len*/) {
  return nullptr;
}
int libssh2_userauth_authenticated(LIBSSH2_SESSION* /*session*/) { return 0; }
int libssh2_userauth_password_ex(LIBSSH2_SESSION* /*session*/, const char* /*username*/,
                                 unsigned int /*username_len*/, const char* /*password*/,
                                 unsigned int /*password_len*/,
                                 LIBSSH2_PASSWD_CHANGEREQ_FUNC((*/*passwd_change_cb*/))) {
  return kFailed;
}
int libssh2_userauth_publickey_fromfile_ex(LIBSSH2_SESSION* /*session*/, const char* /*username*/,
                                           unsigned int /*username_len*/, const char* /*publickey*/,
                                           const char* /*privatekey*/, const char* /*passphrase*/) {
  return kFailed;
}
int libssh2_userauth_publickey(LIBSSH2_SESSION* /*session*/, const char* /*username*/,
                               const unsigned char* /*pubkeydata*/, size_t /*pubkeydata_len*/,
                               LIBSSH2_USERAUTH_PUBLICKEY_SIGN_FUNC((*/*sign_callback*/)), void** /*abstract*/) {
  return kFailed;
}
int libssh2_userauth_publickey_frommemory(LIBSSH2_SESSION* /*session*/, const char* /*username*/,
                                          size_t /*username_len*/, const char* /*publickeyfiledata*/,
                                          size_t /*publickeyfiledata_len*/, const char* /*privatekeyfiledata*/,
                                          size_t /*privatekeyfiledata_len*/, const char* /*passphrase*/) {
  return kFailed;
}
int libssh2_userauth_keyboard_interactive_ex(LIBSSH2_SESSION* /*session*/, const char* /*username*/,
                                             unsigned int /*username_len*/,
                                             LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC((*/*response_callback*/))) {
  return kFailed;
}

LIBSSH2_CHANNEL* libssh2_channel_open_ex(LIBSSH2_SESSION* /*session*/, const char* /*channel_type*/,
                                         unsigned int /*channel_type_len*/, unsigned int /*window_size*/,
                                         unsigned int /*packet_size*/, const char* /*message*/,
                                         unsigned int /*message_len*/) {
  return nullptr;
}
int libssh2_channel_process_startup(LIBSSH2_CHANNEL* /*channel*/, const char* /*request*/,
                                    unsigned int /*request_len*/, const char* /*message*/,
                                    unsigned int /*message_len*/) {
  return kFailed;
}
ssize_t libssh2_channel_read_ex(LIBSSH2_CHANNEL* /*channel*/, int /*stream_id*/, char* /*buf*/, size_t /*buflen*/) {
  return kFailed;
}
ssize_t libssh2_channel_write_ex(LIBSSH2_CHANNEL* /*channel*/, int /*stream_id*/, const char* /*buf*/,
                                 size_t /*buflen*/) {
  return kFailed;
}
void libssh2_channel_set_blocking(LIBSSH2_CHANNEL* /*channel*/, int /*blocking*/) {}
int libssh2_channel_close(LIBSSH2_CHANNEL* /*channel*/) { return kFailed; }
int libssh2_channel_free(LIBSSH2_CHANNEL* /*channel*/) { return kFailed; }

LIBSSH2_KNOWNHOSTS* libssh2_knownhost_init(LIBSSH2_SESSION* /*session*/) { return nullptr; }
int libssh2_knownhost_readfile(LIBSSH2_KNOWNHOSTS* /*hosts*/, const char* /*filename*/, int /*type*/) {
  return kFailed;
}
int libssh2_knownhost_checkp(LIBSSH2_KNOWNHOSTS* /*hosts*/, const char* /*host*/, int /*port*/,
                             const char* /*key*/, size_t /*keylen*/, int /*typemask*/,
                             struct libssh2_knownhost** /*knownhost*/) {
  return LIBSSH2_KNOWNHOST_CHECK_FAILURE;
}
void libssh2_knownhost_free(LIBSSH2_KNOWNHOSTS* /*hosts*/) {}

LIBSSH2_AGENT* libssh2_agent_init(LIBSSH2_SESSION* /*session*/) { return nullptr; }
int libssh2_agent_connect(LIBSSH2_AGENT* /*agent*/) { return kFailed; }
int libssh2_agent_list_identities(LIBSSH2_AGENT* /*agent*/) { return kFailed; }
int libssh2_agent_get_identity(LIBSSH2_AGENT* /*agent*/, struct libssh2_agent_publickey** /*store*/,
                               struct libssh2_agent_publickey* /*prev*/) {
  return kFailed;
}
int libssh2_agent_userauth(LIBSSH2_AGENT* /*agent*/, const char* /*username*/,
                           struct libssh2_agent_publickey* /*identity*/) {
  return kFailed;
}
int libssh2_agent_disconnect(LIBSSH2_AGENT* /*agent*/) { return kFailed; }
void libssh2_agent_free(LIBSSH2_AGENT* /*agent*/) {}

// ---- GSSAPI (HTTP Negotiate) -------------------------------------------------
// Declared here as the Kerberos headers declare them; those headers come only
// with a development package the build does not otherwise need.

typedef uint32_t OM_uint32;
struct gss_OID_desc_struct {
  OM_uint32 length;
  void* elements;
};
typedef gss_OID_desc_struct* gss_OID;
struct gss_buffer_desc_struct {
  size_t length;
  void* value;
};

namespace {
// GSS_S_UNAVAILABLE: "the requested operation is not available".
constexpr OM_uint32 kUnavailable = OM_uint32{16} << 16;
gss_OID_desc_struct kHostBasedService{0, nullptr};
char kNoKerberos[] = "Kerberos is not available in this program";

OM_uint32 unavailable(OM_uint32* minor) {
  if (minor) *minor = 0;
  return kUnavailable;
}
}  // namespace

gss_OID GSS_C_NT_HOSTBASED_SERVICE = &kHostBasedService;

// libgit2 asks for the mechanisms first and gives up on Negotiate when that
// fails; the rest only release what was never made.
OM_uint32 gss_indicate_mechs(OM_uint32* minor, void** mechs) {
  if (mechs) *mechs = nullptr;
  return unavailable(minor);
}
OM_uint32 gss_import_name(OM_uint32* minor, void* /*name_buffer*/, gss_OID /*name_type*/, void** output_name) {
  if (output_name) *output_name = nullptr;
  return unavailable(minor);
}
OM_uint32 gss_init_sec_context(OM_uint32* minor, void* /*claimant_cred*/, void** /*context*/, void* /*target*/,
                               gss_OID /*mech_type*/, OM_uint32 /*req_flags*/, OM_uint32 /*time_req*/,
                               void* /*bindings*/, void* /*input_token*/, gss_OID* /*actual_mech*/,
                               void* /*output_token*/, OM_uint32* /*ret_flags*/, OM_uint32* /*time_rec*/) {
  return unavailable(minor);
}
// libgit2 prints what this returns even when it fails, and calls again while
// the message context is not zero.
OM_uint32 gss_display_status(OM_uint32* minor, OM_uint32 /*status*/, int /*status_type*/, gss_OID /*mech_type*/,
                             OM_uint32* message_context, gss_buffer_desc_struct* status_string) {
  if (message_context) *message_context = 0;
  if (status_string) *status_string = {sizeof(kNoKerberos) - 1, kNoKerberos};
  if (minor) *minor = 0;
  return 0;
}
OM_uint32 gss_delete_sec_context(OM_uint32* minor, void** /*context*/, void* /*output_token*/) {
  if (minor) *minor = 0;
  return 0;
}
OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_desc_struct* buffer) {
  if (buffer) *buffer = {0, nullptr};
  if (minor) *minor = 0;
  return 0;
}
OM_uint32 gss_release_name(OM_uint32* minor, void** /*name*/) {
  if (minor) *minor = 0;
  return 0;
}
OM_uint32 gss_release_oid_set(OM_uint32* minor, void** /*set*/) {
  if (minor) *minor = 0;
  return 0;
}

}  // extern "C"
