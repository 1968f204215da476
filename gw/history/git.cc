#include "gw/history/git.h"

#include <git2.h>

#include <mutex>

#include "gw/core/paths.h"

namespace gw::history {

void GitDeleter::operator()(git_repository* p) const { git_repository_free(p); }
void GitDeleter::operator()(git_commit* p) const { git_commit_free(p); }
void GitDeleter::operator()(git_tree* p) const { git_tree_free(p); }
void GitDeleter::operator()(git_object* p) const { git_object_free(p); }
void GitDeleter::operator()(git_diff* p) const { git_diff_free(p); }
void GitDeleter::operator()(git_config* p) const { git_config_free(p); }
void GitDeleter::operator()(git_status_list* p) const { git_status_list_free(p); }
void GitDeleter::operator()(git_revwalk* p) const { git_revwalk_free(p); }
void GitDeleter::operator()(git_reference* p) const { git_reference_free(p); }
void GitDeleter::operator()(git_odb* p) const { git_odb_free(p); }
void GitDeleter::operator()(git_odb_object* p) const { git_odb_object_free(p); }
void GitDeleter::operator()(git_index* p) const { git_index_free(p); }

void ensure_git_started() {
  // Never shut down: other threads may still hold objects when the process ends.
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // Objects are only read, and as git itself does, without hashing each
    // one again on every read: a walk reads tens of thousands of trees.
    // Damaged objects still fail to inflate.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    // No object cache: a history walk reads each commit and tree about once,
    // and once the cache is full, libgit2 evicts by scanning its hash table
    // from the start on every insertion. A first check of a 20,000-commit walk
    // took half again as long and twice the memory with it; the packs keep
    // their own cache of delta bases, and warm paths read each object once.
    git_libgit2_opts(GIT_OPT_ENABLE_CACHING, 0);
  });
}

Repository open_repository(const std::filesystem::path& folder) {
  ensure_git_started();
  git_repository* repo = nullptr;
  std::string text = folder.empty() ? std::string(".") : folder.string();
  if (git_repository_open_ext(&repo, text.c_str(), 0, nullptr) != 0) return nullptr;
  return Repository(repo);
}

GitPtr<git_object> resolve_revision(git_repository* repo, const std::string& revision) {
  git_object* obj = nullptr;
  // An empty text or one with an embedded NUL cannot name a single revision.
  if (repo == nullptr || revision.empty() || revision.find('\0') != std::string::npos) return nullptr;
  if (git_revparse_single(&obj, repo, revision.c_str()) != 0) return nullptr;
  return GitPtr<git_object>(obj);
}

GitPtr<git_commit> revision_commit(git_repository* repo, const std::string& revision) {
  GitPtr<git_object> obj = resolve_revision(repo, revision);
  if (!obj) return nullptr;
  git_object* peeled = nullptr;
  if (git_object_peel(&peeled, obj.get(), GIT_OBJECT_COMMIT) != 0) return nullptr;
  return GitPtr<git_commit>(reinterpret_cast<git_commit*>(peeled));
}

GitPtr<git_commit> head_commit(git_repository* repo) {
  if (repo == nullptr) return nullptr;
  git_reference* ref = nullptr;
  if (git_repository_head(&ref, repo) != 0) return nullptr;
  GitPtr<git_reference> head(ref);
  git_object* obj = nullptr;
  if (git_reference_peel(&obj, head.get(), GIT_OBJECT_COMMIT) != 0) return nullptr;
  return GitPtr<git_commit>(reinterpret_cast<git_commit*>(obj));
}

std::optional<std::optional<std::string>> config_value(git_repository* repo, const char* key) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return std::nullopt;
  GitPtr<git_config> config(raw);
  const char* value = nullptr;
  int rc = git_config_get_string(&value, config.get(), key);
  if (rc == GIT_ENOTFOUND) return std::optional<std::string>();
  if (rc != 0) return std::nullopt;
  return std::optional<std::string>(value);
}

std::optional<std::optional<std::string>> config_path(git_repository* repo, const char* key) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return std::nullopt;
  GitPtr<git_config> config(raw);
  git_buf value = GIT_BUF_INIT;
  int rc = git_config_get_path(&value, config.get(), key);
  if (rc == GIT_ENOTFOUND) return std::optional<std::string>();
  if (rc != 0) return std::nullopt;
  std::string out(value.ptr, value.size);
  git_buf_dispose(&value);
  return std::optional<std::string>(std::move(out));
}

std::string oid_hex(const git_oid& oid) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &oid);
  return std::string(buf, GIT_OID_HEXSZ);
}

std::string last_git_error() {
  const git_error* e = git_error_last();
  if (e == nullptr || e->message == nullptr) return "unknown error";
  return core::utf8_lossy(e->message);
}

}  // namespace gw::history
