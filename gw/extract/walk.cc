// One depth-first pass over the tree with a descriptor per open folder level:
// each folder is opened relative to its parent with O_NOFOLLOW, so no link is
// ever entered, and folders are listed with getdents64 so that only source
// files cost a metadata call. Ignore rules are matched on the raw name bytes;
// names become text only for the result.
#include "gw/extract/walk.h"

#include "gw/extract/lang.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "gw/core/fd.h"
#include "gw/core/fs.h"
#include "gw/core/paths.h"
#include "gw/extract/folders.h"
#include "gw/extract/ignore.h"

namespace gw::extract {

namespace {


constexpr std::array<std::string_view, 22> kSkippedNames = {
    "out",          "dist",         ".git",        ".venv",         "venv",          ".tox",
    "build",        ".next",        ".nuxt",       ".eggs",         "target",        "vendor",
    ".turbo",       "coverage",     ".svelte-kit", "__pycache__",   ".mypy_cache",   ".ruff_cache",
    "node_modules", "site-packages", ".pytest_cache", "__pypackages__"};

bool is_skipped_name(std::string_view name) {
  if (name.size() >= 9 && name.ends_with(".egg-info")) return true;
  for (std::string_view s : kSkippedNames) {
    if (s == name) return true;
  }
  return false;
}

using core::Fd;

// The ignore rules in force in one folder, linked to those of its parent.
struct Level {
  std::shared_ptr<const Level> parent;
  std::string rel;  // raw bytes, relative to the root; empty for the root
  IgnoreRules ignore;
  IgnoreRules gitignore;
  IgnoreRules exclude;
  bool has_git = false;    // the folder holds .git or .jj
  bool git_scope = false;  // git rules apply here: this folder or one above has_git
  bool any_rules = false;  // this level or one above has a non-empty rule set
};

// .ignore rules beat .gitignore rules, which beat info/exclude; within each
// kind the deepest folder with a matching pattern decides. .gitignore files
// above the nearest repository folder do not count.
bool is_ignored(const Level& dir, std::string_view rel, bool is_dir, bool git_only) {
  if (!dir.any_rules) return false;
  IgnoreMatch by_ignore = IgnoreMatch::None;
  IgnoreMatch by_git = IgnoreMatch::None;
  IgnoreMatch by_exclude = IgnoreMatch::None;
  bool saw_git = false;
  for (const Level* l = &dir; l != nullptr; l = l->parent.get()) {
    std::string_view sub = l->rel.empty() ? rel : rel.substr(l->rel.size() + 1);
    if (!git_only && by_ignore == IgnoreMatch::None && !l->ignore.empty()) by_ignore = l->ignore.match(sub, is_dir);
    if (dir.git_scope && !saw_git) {
      if (by_git == IgnoreMatch::None && !l->gitignore.empty()) by_git = l->gitignore.match(sub, is_dir);
      if (by_exclude == IgnoreMatch::None && !l->exclude.empty()) by_exclude = l->exclude.match(sub, is_dir);
    }
    saw_git = saw_git || l->has_git;
  }
  IgnoreMatch m = by_ignore != IgnoreMatch::None ? by_ignore : by_git != IgnoreMatch::None ? by_git : by_exclude;
  return m == IgnoreMatch::Ignore;
}

struct Entry {
  std::string name;
  unsigned char type;
};

// The entries of an open folder, without "." and "..". Stops quietly on an error.
std::vector<Entry> list_entries(int fd) {
  std::vector<Entry> out;
  alignas(dirent64) char buf[32768];
  while (true) {
    ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      auto* d = reinterpret_cast<dirent64*>(buf + off);
      off += d->d_reclen;
      std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      out.push_back({std::string(name), d->d_type});
    }
  }
  return out;
}

bool exists_at(int dirfd, const char* name) {
  struct stat st{};
  return ::fstatat(dirfd, name, &st, 0) == 0;
}

// The rules of an ignore file. One past kMaxIgnoreFileBytes is read up to
// there, as git's own matcher would have its whole text held: the line cut
// there is dropped, and the file goes to `cut` to be named.
IgnoreRules read_rules(const std::filesystem::path& file, std::vector<std::filesystem::path>& cut) {
  bool was_cut = false;
  auto text = core::read_regular_file(file, false, kMaxIgnoreFileBytes, &was_cut);
  if (!text) return {};
  if (was_cut) {
    size_t end = text->rfind('\n');
    text->resize(end == std::string::npos ? 0 : end + 1);
    cut.push_back(file);
  }
  return IgnoreRules::parse(*text);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The info/exclude of the repository whose `.git` entry lies in `folder`: a
// folder, or a file "gitdir: <path>" of a linked worktree or submodule, whose
// shared files live in the folder its "commondir" names.
IgnoreRules read_exclude(const std::filesystem::path& folder, std::vector<std::filesystem::path>& cut) {
  namespace fs = std::filesystem;
  fs::path dot_git = folder / ".git";
  std::error_code ec;
  fs::path git_dir;
  if (fs::is_directory(dot_git, ec)) {
    git_dir = dot_git;
  } else {
    auto text = core::read_regular_file(dot_git);
    if (!text) return {};
    std::string_view line = trim(*text);
    if (!line.starts_with("gitdir:")) return {};
    fs::path target(std::string(trim(line.substr(7))));
    git_dir = target.is_absolute() ? target : folder / target;
  }
  fs::path common = git_dir;
  if (auto text = core::read_regular_file(git_dir / "commondir")) {
    fs::path c(std::string(trim(*text)));
    if (!c.empty()) common = c.is_absolute() ? c : git_dir / c;
  }
  return read_rules(common / "info" / "exclude", cut);
}

// What a walk looks for.
enum class Purpose {
  Sources,   // the source files
  GitFiles,  // ignore and attribute files that are not regular files, in every folder git enters
};

// Whether the entry `name` of folder `fd` reads as a regular file, links followed.
bool reads_as_regular(int fd, const char* name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type == DT_DIR) return true;  // read as nothing: git passes over it
  struct stat st{};
  if (::fstatat(fd, name, &st, 0) != 0) return true;  // a dangling link reads as a missing file
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

class Walker {
 public:
  Walker(const std::filesystem::path& root, Purpose purpose) : root_(root), purpose_(purpose) {}

  // The walk, spread over `threads` threads that take folders from one
  // shared stack, each listing its folders and examining their files; the
  // results are sorted once all are done, so they do not depend on which
  // thread took what.
  std::vector<WalkedFile> run(size_t threads) {
    Fd root_fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_fd.fd < 0) return {};
    std::optional<Frame> root = open_folder(std::move(root_fd), std::string(), nullptr);
    if (!root) return finish();
    Folders folders;
    folders.add(std::move(*root));
    std::vector<Walker> helpers;
    for (size_t i = 1; i < threads && !folders.jobs.empty(); ++i) helpers.emplace_back(root_, purpose_);
    {
      std::vector<std::jthread> running;
      for (Walker& h : helpers) running.emplace_back([&h, &folders] { h.take_folders(folders); });
      take_folders(folders);
    }
    if (folders.failed) std::rethrow_exception(folders.failed);
    for (Walker& h : helpers) {
      for (auto& [i, raw] : h.raw_) raw_.emplace_back(files_.size() + i, std::move(raw));
      std::move(h.files_.begin(), h.files_.end(), std::back_inserter(files_));
      std::move(h.found_.begin(), h.found_.end(), std::back_inserter(found_));
      std::move(h.cut_.begin(), h.cut_.end(), std::back_inserter(cut_));
    }
    return finish();
  }

  // GitFiles: what the walk found; Sources: the folders holding a
  // package.json. Sorted.
  std::vector<std::string> take_found() {
    std::sort(found_.begin(), found_.end());
    return std::move(found_);
  }

  // The ignore files read only in part: relative to the root ('/'-separated)
  // when below it, else as they were reached. Sorted.
  std::vector<std::string> take_cut() {
    std::vector<std::string> out;
    for (const std::filesystem::path& file : cut_) {
      std::optional<std::string> relative = relative_text(root_, file);
      out.push_back(core::utf8_lossy(relative ? *relative : file.string()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  struct Frame {
    Fd fd;
    std::shared_ptr<const Level> level;
    std::vector<std::string> subdirs;
  };

  // A subfolder still to be listed, with its parent's descriptor kept open
  // until it is: it is opened with O_NOFOLLOW relative to that.
  struct Job {
    std::shared_ptr<const Fd> parent_fd;
    std::shared_ptr<const Level> parent;
    std::string name;
  };

  // The folders still to be listed, and how many are being listed now.
  struct Folders {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Job> jobs;
    size_t listing = 0;
    std::exception_ptr failed;

    // Called with the mutex held, or before any thread runs.
    void add(Frame&& frame) {
      auto fd = std::make_shared<const Fd>(std::move(frame.fd));
      for (size_t i = frame.subdirs.size(); i-- > 0;) jobs.push_back({fd, frame.level, std::move(frame.subdirs[i])});
    }
  };

  // Lists folders until none is left and none is being listed.
  void take_folders(Folders& folders) {
    std::unique_lock lock(folders.mutex);
    while (true) {
      folders.changed.wait(lock, [&] { return !folders.jobs.empty() || folders.listing == 0; });
      if (folders.jobs.empty()) break;
      Job job = std::move(folders.jobs.back());
      folders.jobs.pop_back();
      ++folders.listing;
      lock.unlock();
      std::optional<Frame> frame;
      std::exception_ptr failed;
      try {
        Fd child(::openat(job.parent_fd->fd, job.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        job.parent_fd.reset();
        if (child.fd >= 0) {
          std::string rel = job.parent->rel.empty() ? std::move(job.name) : job.parent->rel + "/" + job.name;
          frame = open_folder(std::move(child), std::move(rel), std::move(job.parent));
        }
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      --folders.listing;
      if (failed) {
        // The others stop too; the first failure is thrown once all are done.
        if (!folders.failed) folders.failed = failed;
        folders.jobs.clear();
      } else if (frame) {
        folders.add(std::move(*frame));
      }
      folders.changed.notify_all();
    }
  }

  // Lists one folder, records its source files and gives the frame that
  // descends into its subfolders; nothing for a nested repository.
  std::optional<Frame> open_folder(Fd fd, std::string rel, std::shared_ptr<const Level> parent) {
    std::vector<Entry> entries = list_entries(fd.fd);
    bool dot_git = false, dot_jj = false, has_ignore = false, has_gitignore = false;
    for (const Entry& e : entries) {
      if (e.name == ".git") dot_git = exists_at(fd.fd, ".git");
      else if (e.name == ".jj") dot_jj = exists_at(fd.fd, ".jj");
      else if (e.name == ".ignore") has_ignore = true;
      else if (e.name == ".gitignore") has_gitignore = true;
    }
    bool is_root = parent == nullptr;
    if (!is_root && dot_git) return std::nullopt;  // a nested repository is left out whole

    auto level = std::make_shared<Level>();
    level->rel = std::move(rel);
    level->has_git = dot_git || dot_jj;
    level->git_scope = level->has_git || (parent && parent->git_scope);
    std::filesystem::path folder = level->rel.empty() ? root_ : root_ / level->rel;
    if (has_ignore) level->ignore = read_rules(folder / ".ignore", cut_);
    if (has_gitignore && level->git_scope) level->gitignore = read_rules(folder / ".gitignore", cut_);
    if (dot_git) level->exclude = read_exclude(folder, cut_);
    level->any_rules = !level->ignore.empty() || !level->gitignore.empty() || !level->exclude.empty() ||
                       (parent && parent->any_rules);
    level->parent = std::move(parent);

    Frame frame{std::move(fd), level, {}};
    std::string path;
    bool git_files = purpose_ == Purpose::GitFiles;
    for (Entry& e : entries) {
      if (git_files && (e.name == ".gitignore" || e.name == ".gitattributes") &&
          !reads_as_regular(frame.fd.fd, e.name.c_str(), e.type)) {
        found_.push_back(to_text(level->rel.empty() ? e.name : level->rel + "/" + e.name));
      }
      unsigned char type = e.type;
      if (type == DT_UNKNOWN) {
        struct stat st{};
        if (::fstatat(frame.fd.fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        // The .git probe of skip_entry_name happens when the folder is listed.
        if (git_files ? e.name == ".git" : !skip_entry_name(e.name, true, false)) continue;
      } else if (git_files || type != DT_REG || !is_source_name(e.name) || is_skipped_name(e.name)) {
        // A package.json tells how an import of its folder resolves.
        if (!git_files && type == DT_REG && e.name == "package.json") found_.push_back(to_text(level->rel));
        continue;
      }
      path.assign(level->rel);
      if (!path.empty()) path += '/';
      path += e.name;
      if (is_ignored(*level, path, type == DT_DIR, git_files)) continue;
      if (type == DT_DIR) {
        frame.subdirs.push_back(std::move(e.name));
        continue;
      }
      WalkedFile file;
      struct stat st{};
      if (::fstatat(frame.fd.fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) continue;  // replaced since the listing
        file.size = static_cast<uint64_t>(st.st_size);
        if (st.st_mtim.tv_sec >= 0) {
          file.modified = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                          static_cast<uint64_t>(st.st_mtim.tv_nsec);
        }
      }
      file.path = to_text(path);
      files_.push_back(std::move(file));
      if (files_.back().path != path) raw_.emplace_back(files_.size() - 1, path);
    }
    return frame;
  }

  static std::string to_text(const std::string& raw) {
    std::string text = core::utf8_lossy(raw);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }

  // Sorts by path text; two names that became the same text (undecodable
  // bytes, a '\' in a name) are ordered by their raw bytes and only the first
  // is kept, so every path of the result is unique.
  std::vector<WalkedFile> finish() {
    if (raw_.empty()) {
      std::sort(files_.begin(), files_.end(), [](const WalkedFile& a, const WalkedFile& b) { return a.path < b.path; });
      return std::move(files_);
    }
    std::vector<std::string> raw(files_.size());
    for (auto& [i, r] : raw_) raw[i] = std::move(r);
    std::vector<size_t> order(files_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto raw_of = [&](size_t i) -> const std::string& { return raw[i].empty() ? files_[i].path : raw[i]; };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (files_[a].path != files_[b].path) return files_[a].path < files_[b].path;
      return raw_of(a) < raw_of(b);
    });
    std::vector<WalkedFile> out;
    out.reserve(order.size());
    for (size_t i : order) {
      if (!out.empty() && out.back().path == files_[i].path) continue;
      out.push_back(std::move(files_[i]));
    }
    return out;
  }

  std::filesystem::path root_;
  Purpose purpose_;
  std::vector<WalkedFile> files_;
  std::vector<std::string> found_;  // what take_found gives, in walk order
  std::vector<std::filesystem::path> cut_;  // ignore files read in part, in walk order
  std::vector<std::pair<size_t, std::string>> raw_;  // raw path of files whose text differs
};

}  // namespace

bool is_source_name(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  if (std::find(kSourceExtensions.begin(), kSourceExtensions.end(), ext) == kSourceExtensions.end()) return false;
  return !name.ends_with(".d.ts");
}

bool skip_entry_name(std::string_view name, bool is_dir, bool has_git) {
  if (is_dir && (has_git || name.starts_with('.'))) return false;
  return !is_skipped_name(name);
}

std::vector<WalkedFile> walk_sources(const std::filesystem::path& root, std::vector<std::string>* package_folders,
                                     std::vector<std::string>* cut_ignore_files) {
  // Examining each file's metadata is most of the walk's time. A second
  // thread shortens it; a third made a check slower beside the status and
  // cache threads that run at the same time.
  constexpr size_t kWalkThreads = 2;
  Walker walker(root, Purpose::Sources);
  std::vector<WalkedFile> files = walker.run(kWalkThreads);
  if (package_folders != nullptr) *package_folders = walker.take_found();
  if (cut_ignore_files != nullptr) *cut_ignore_files = walker.take_cut();
  return files;
}

std::vector<std::string> irregular_git_files(const std::filesystem::path& root) {
  Walker walker(root, Purpose::GitFiles);
  walker.run(1);
  return walker.take_found();
}

}  // namespace gw::extract
