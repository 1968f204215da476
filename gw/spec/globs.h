// Path globs of the spec, compiled once into one matcher per list.
//
// Matching is case-sensitive and covers the whole repository-relative path.
// `*` and `?` also match '/'; `**` standing as a whole path component matches
// any number of components, none included ("a/**/b" matches "a/b");
// `[...]` is a character class (`[!...]` or `[^...]` negated), `{x,y}` a
// choice between sub-globs (not nested), and a backslash makes the next
// character literal.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"

namespace gw::spec {

class GlobSet {
 public:
  /// A set that matches nothing.
  GlobSet();
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;
  ~GlobSet();

  /// True when any glob of the set matches the whole path.
  bool matches(std::string_view path) const;
  /// The number of globs compiled into the set.
  size_t size() const;

 private:
  struct Matcher;
  explicit GlobSet(std::unique_ptr<Matcher> matcher);
  std::unique_ptr<Matcher> matcher_;

  friend core::Result<GlobSet> compile_globs(std::span<const std::string> globs);
};

/// Compiles a list of globs into one matcher; an empty list matches nothing.
/// A glob that cannot be read is a Spec error "invalid pattern `{glob}`: {fault}"
/// (the fault in the matcher's words when only the matcher refuses it); a set
/// that cannot be built as a whole is "the glob set is too large to compile".
core::Result<GlobSet> compile_globs(std::span<const std::string> globs);

/// A single glob, compiled as a list of one.
core::Result<GlobSet> compile_glob(std::string_view glob);

/// The regular expression (RE2 syntax, anchored at both ends by the matcher)
/// that a glob is translated into, or the fault that stops the translation.
std::expected<std::string, std::string> glob_regex(std::string_view glob);

/// The folder a glob or rule scope names: every trailing "**" cut off, then
/// every trailing '/' ("src/features/**" and "src/features/" give
/// "src/features"; "src/**/x" and "src/app/*.ts" stay whole; "**" gives the
/// empty text). Nothing is parsed: a leading part of the input. Only a
/// folder-shaped glob gives a folder that paths lie in.
std::string_view glob_folder(std::string_view glob);

/// True when `path` lies in `folder`: it equals the folder or continues it
/// with '/' ("src/shared" holds "src/shared/a.ts", not "src/shared-ui/a.ts").
/// The empty folder holds nothing.
bool path_in_folder(std::string_view path, std::string_view folder);

}  // namespace gw::spec
