// libgit2 loads the system's TLS root certificates when it starts: with the
// mbedTLS backend Debian builds it with, that is parsing some 140
// certificates, about a third of a warm check's instructions. Gantrywell
// only ever reads local repositories, never fetches, so the executable puts
// this no-op in place of the loader (exported through the dynamic symbol
// list, it comes before the library's own). It reports success with nothing
// loaded: were a TLS connection ever made, every peer would fail verification.
// With another TLS backend nothing calls it.

//
// Linked against the static archives, the linker sends libgit2's calls to the
// __wrap_ names instead (--wrap), since the archive's own definitions are
// linked in beside ours.
#ifdef GW_WRAP_TLS_ROOTS
extern "C" int __wrap_mbedtls_x509_crt_parse_file(void* /*chain*/, const char* /*path*/) { return 0; }
extern "C" int __wrap_mbedtls_x509_crt_parse_path(void* /*chain*/, const char* /*path*/) { return 0; }
#else
extern "C" int mbedtls_x509_crt_parse_file(void* /*chain*/, const char* /*path*/) { return 0; }
extern "C" int mbedtls_x509_crt_parse_path(void* /*chain*/, const char* /*path*/) { return 0; }
#endif
