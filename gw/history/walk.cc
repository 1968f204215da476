/*
 * Walks a repository's commits from HEAD and records, for each commit that changed a counted path,
 * its id, subject, paths, first parent, time and revert flag. history_walk keeps a queue of ids
 * and a set of those already seen; for each id taken out it queues the parents, reads the commit
 * and has tree_change_paths compare its tree with that of the first parent. The message goes
 * through commit_summary, whose result is_revert_summary then judges. Failing to find HEAD's
 * commit ends the call with an error, while trouble with a single commit only skips that one.
 */
#include "gw/history/walk.h"

#include <git2.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "gw/core/paths.h"
#include "gw/history/git.h"
#include "gw/history/source_paths.h"
#include "gw/history/tree_diff.h"

namespace gw::history {

namespace {

constexpr uint64_t kDefaultMaxCommits = 20000;

// An object id is already a hash, so its leading bytes serve as the table hash without further
// mixing. memcpy avoids an unaligned read.
struct OidHash {
  size_t operator()(const git_oid& oid) const {
    size_t h;
    std::memcpy(&h, oid.id, sizeof h);
    return h;
  }
};
struct OidEq {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b) != 0; }
};

// A fixed set of ASCII characters rather than isspace, so the process locale has no influence on
// summaries.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_start(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// Measured on the steady clock, so a change of the system time during a walk does not distort the
// result.
uint64_t elapsed_since(std::chrono::steady_clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace

WalkOptions default_walk_options() {
  auto ext = source_extensions();
  return WalkOptions{std::vector<std::string>(ext.begin(), ext.end()), kDefaultMaxCommits, 0};
}

std::string commit_summary(std::string_view message) {
  std::string out;
  bool started = false;
  while (!message.empty()) {
    size_t nl = message.find('\n');
    std::string_view line = message.substr(0, nl);
    // The remainder is cut before the line is judged, so the loop moves forward on each path,
    // including a last line without a newline.
    message = nl == std::string_view::npos ? std::string_view() : message.substr(nl + 1);
    std::string_view text = trim_end(line);
    if (text.empty()) {
      // Blank lines before the subject are skipped; the first one after it ends it.
      if (started) break;
      continue;
    }
    // Only the first line loses its leading white space. Later lines keep theirs after the joining
    // space, so "one\n  two" becomes "one   two" with three spaces.
    if (started) out += ' ';
    else text = trim_start(text);
    out.append(text);
    started = true;
  }
  return out;
}

bool is_revert_summary(std::string_view summary) {
  return summary.starts_with("Revert ") || summary.starts_with("revert ") ||
         summary.find("This reverts commit") != std::string_view::npos;
}

std::optional<std::expected<HistoryWalk, std::string>> history_walk(const std::filesystem::path& folder,
                                                                    const WalkOptions& options) {
  auto start = std::chrono::steady_clock::now();
  Repository repo = open_repository(folder);
  if (!repo) return std::nullopt;

  HistoryWalk walk;
  git_reference* head_raw = nullptr;
  int rc = git_repository_head(&head_raw, repo.get());
  // A new repository whose branch has no commit yet is a normal state and gives an empty walk, not
  // an error.
  if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND) {
    walk.elapsed_ms = elapsed_since(start);
    return walk;
  }
  if (rc != 0) return std::unexpected("cannot walk history: " + last_git_error());
  GitPtr<git_reference> head(head_raw);
  git_object* tip_raw = nullptr;
  if (git_reference_peel(&tip_raw, head.get(), GIT_OBJECT_COMMIT) != 0)
    return std::unexpected("cannot walk history: " + last_git_error());
  // The id is copied out before the object that holds it is freed.
  git_oid tip = *git_object_id(tip_raw);
  git_object_free(tip_raw);

  PathFilter keep = [&](std::string_view p) { return walk_counts_path(p, options.extensions); };
  // Read once: a configuration that cannot be read leaves every commit unlisted.
  std::optional<RenameTracking> tracking = rename_tracking(repo.get());

  // libgit2's own walker orders by commit date; the order here is plain
  // breadth-first from HEAD, each commit queued once when first seen.
  std::deque<git_oid> queue{tip};
  std::unordered_set<git_oid, OidHash, OidEq> seen{tip};
  // A step is one id taken from the queue, whether or not the commit can be read or gets listed,
  // so max_commits bounds the work and not the length of the result.
  for (uint64_t step = 0; step < options.max_commits && !queue.empty(); ++step) {
    git_oid oid = queue.front();
    queue.pop_front();
    git_commit* commit_raw = nullptr;
    if (git_commit_lookup(&commit_raw, repo.get(), &oid) != 0) continue;
    GitPtr<git_commit> commit(commit_raw);
    unsigned parents = git_commit_parentcount(commit.get());
    for (unsigned i = 0; i < parents; ++i) {
      const git_oid* p = git_commit_parent_id(commit.get(), i);
      // insert reports whether the id is new, which keeps a commit reachable through several
      // branches from being queued twice.
      if (p != nullptr && seen.insert(*p).second) queue.push_back(*p);
    }

    const git_signature* committer = git_commit_committer(commit.get());
    if (committer == nullptr) continue;
    int64_t time = committer->when.time;
    // Ends the whole walk, including commits still queued, and comes before the count so that the
    // commit past the limit is not scanned. A time equal to the cut-off still counts.
    if (options.cutoff > 0 && time < options.cutoff) break;
    ++walk.scanned;

    const char* raw_message = git_commit_message_raw(commit.get());
    std::string summary = core::utf8_lossy(commit_summary(raw_message == nullptr ? "" : raw_message));
    bool revert = is_revert_summary(summary);

    git_tree* tree_raw = nullptr;
    if (git_commit_tree(&tree_raw, commit.get()) != 0) continue;
    GitPtr<git_tree> tree(tree_raw);
    std::optional<std::string> parent_id;
    // Stays null for a root commit, which tree_change_paths takes as the empty tree: all counted
    // files of the first commit are listed as added.
    GitPtr<git_tree> old_tree;
    if (parents > 0) {
      parent_id = oid_hex(*git_commit_parent_id(commit.get(), 0));
      git_commit* parent_raw = nullptr;
      if (git_commit_parent(&parent_raw, commit.get(), 0) == 0) {
        GitPtr<git_commit> parent(parent_raw);
        git_tree* old_raw = nullptr;
        if (git_commit_tree(&old_raw, parent.get()) == 0) old_tree.reset(old_raw);
      }
    }
    if (!tracking) continue;
    std::vector<std::string> paths = tree_change_paths(repo.get(), *tracking, old_tree.get(), tree.get(), keep);
    if (paths.empty()) continue;

    // Zero stands for "nothing listed yet". Without that test, the minimum would stay at its
    // initial 0 for ordinary positive times.
    walk.newest = walk.newest == 0 ? time : std::max(walk.newest, time);
    walk.oldest = walk.oldest == 0 ? time : std::min(walk.oldest, time);
    walk.commits.push_back(CommitTouch{oid_hex(oid), std::move(summary), std::move(paths), std::move(parent_id),
                                       time, revert});
  }
  walk.elapsed_ms = elapsed_since(start);
  return walk;
}

}  // namespace gw::history
