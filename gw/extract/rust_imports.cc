// Imports of Rust: `use` declarations, qualified paths in code, and the module
// names declared with `mod x;` (which resolution turns into Contains edges).

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gw/extract/cargo.h"
#include "gw/extract/import_walks.h"

namespace gw::extract {

namespace {

using syntax::Kind;
using syntax::Tree;

using Path = std::vector<std::string_view>;
using Paths = std::vector<Path>;

std::string join(const Path& segments, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < segments.size(); ++i) {
    if (i > from) out += "::";
    out += segments[i];
  }
  return out;
}

// The name a raw identifier stands for: `r#type` names the module `type`,
// and its file is type.rs.
std::string_view unraw(std::string_view name) {
  if (name.starts_with("r#")) name.remove_prefix(2);
  return name;
}

bool is_segment_leaf(Kind k) {
  return k == Kind::Identifier || k == Kind::Crate || k == Kind::Super || k == Kind::Self ||
         k == Kind::Metavariable || k == Kind::PrimitiveType;
}

// Expands a use tree into its paths. Use trees nest without limit, so the
// expansion runs on an explicit stack of frames: each frame waits for the
// expansions of its parts, then combines them.
class UseTreeExpander {
 public:
  explicit UseTreeExpander(Tree& tree) : tree_(tree) {}

  Paths expand(TSNode root) {
    frames_.clear();
    results_.clear();
    begin(root);
    while (!frames_.empty()) {
      Frame& fr = frames_.back();
      if (fr.next < fr.parts.size()) {
        TSNode part = fr.parts[fr.next++];
        begin(part);  // may reallocate frames_: `fr` is not used after this
        continue;
      }
      Frame done = std::move(frames_.back());
      frames_.pop_back();
      finish(done);
    }
    Paths out = std::move(results_.back());
    results_.clear();
    return out;
  }

 private:
  struct Frame {
    TSNode node;
    Kind kind;
    std::vector<TSNode> parts;  // nodes whose expansions this frame combines
    size_t next = 0;
    bool has_path = false;  // scoped_identifier / scoped_use_list: parts[0] is the path
    bool has_list = false;  // scoped_use_list: the last part is the list
  };

  // Leaves and unknown kinds give their result at once; the others become a frame.
  void begin(TSNode node) {
    Kind k = tree_.kind(node);
    const syntax::Fields& f = tree_.fields;
    if (is_segment_leaf(k)) {
      results_.push_back(Paths{Path{unraw(tree_.text_of(node))}});
      return;
    }
    Frame fr{node, k, {}, 0, false, false};
    switch (k) {
      case Kind::ScopedIdentifier:
      case Kind::UseAsClause:
      case Kind::ScopedUseList: {
        TSNode path = Tree::field(node, f.path);
        if (!ts_node_is_null(path)) {
          fr.parts.push_back(path);
          fr.has_path = true;
        }
        if (k == Kind::ScopedUseList) {
          TSNode list = Tree::field(node, f.list);
          if (!ts_node_is_null(list)) {
            fr.parts.push_back(list);
            fr.has_list = true;
          }
        }
        break;
      }
      case Kind::UseWildcard: {
        bool first = true;
        tree_.for_each_child(node, true, [&](TSNode c) {
          if (first) fr.parts.push_back(c);
          first = false;
        });
        break;
      }
      case Kind::UseList:
        tree_.named_children(node, fr.parts);
        break;
      default:
        results_.push_back(Paths{});
        return;
    }
    frames_.push_back(std::move(fr));
  }

  // Pops the frame's part results and pushes the frame's own result.
  void finish(const Frame& fr) {
    size_t n = fr.parts.size();
    std::vector<Paths> parts(std::make_move_iterator(results_.end() - n),
                             std::make_move_iterator(results_.end()));
    results_.resize(results_.size() - n);
    Paths out;
    switch (fr.kind) {
      case Kind::ScopedIdentifier: {
        out = fr.has_path ? std::move(parts[0]) : Paths{Path{}};
        TSNode name = Tree::field(fr.node, tree_.fields.name);
        if (!ts_node_is_null(name)) {
          for (Path& p : out) p.push_back(unraw(tree_.text_of(name)));
        }
        break;
      }
      case Kind::UseAsClause:
        if (fr.has_path) out = std::move(parts[0]);
        break;
      case Kind::UseWildcard:
        if (n > 0) out = std::move(parts[0]);
        break;
      case Kind::UseList:
        for (Paths& p : parts) {
          for (Path& q : p) out.push_back(std::move(q));
        }
        break;
      case Kind::ScopedUseList: {
        Paths prefixes = fr.has_path ? std::move(parts[0]) : Paths{Path{}};
        if (!fr.has_list || parts.back().empty()) {
          out = std::move(prefixes);
          break;
        }
        const Paths& items = parts.back();
        for (const Path& prefix : prefixes) {
          for (const Path& item : items) {
            Path p = prefix;
            p.insert(p.end(), item.begin(), item.end());
            out.push_back(std::move(p));
          }
        }
        break;
      }
      default:
        break;
    }
    results_.push_back(std::move(out));
  }

  Tree& tree_;
  std::vector<Frame> frames_;
  std::vector<Paths> results_;
};

// A qualified path in code such as `std::fs::read` or `crate::cfg::load`: the
// crate-relative module it names, or nothing.
std::optional<std::string> qualified_path_import(Tree& tree, TSNode node) {
  const syntax::Fields& f = tree.fields;
  Path reversed;  // names from the last segment back
  TSNode cur = node;
  for (;;) {
    TSNode name = Tree::field(cur, f.name);
    TSNode path = Tree::field(cur, f.path);
    if (ts_node_is_null(name) || ts_node_is_null(path)) return std::nullopt;
    reversed.push_back(unraw(tree.text_of(name)));
    Kind pk = tree.kind(path);
    if (pk == Kind::ScopedIdentifier || pk == Kind::ScopedTypeIdentifier) {
      cur = path;
      continue;
    }
    if (pk != Kind::Identifier && pk != Kind::TypeIdentifier && pk != Kind::Crate &&
        pk != Kind::Super && pk != Kind::Self) {
      return std::nullopt;
    }
    reversed.push_back(unraw(tree.text_of(path)));
    break;
  }
  std::string_view first = reversed.back();
  if (first == "Self") return std::nullopt;
  if (first == "crate" || first == "super" || first == "self") {
    return std::string(first) + "::" + std::string(reversed[reversed.size() - 2]);
  }
  return std::string(first);
}

// The inline modules around a point of the walk: their names and their folder,
// grown and cut back as modules are entered and left, so that deep nesting
// costs no copies.
class Scope {
 public:
  void push(std::string_view name, std::string_view path) {
    marks_.emplace_back(names_.size(), dir_.size());
    if (!names_.empty()) names_ += "::";
    names_ += name;
    if (!dir_.empty()) dir_ += '/';
    dir_ += path.empty() ? name : path;
  }
  void pop() {
    names_.resize(marks_.back().first);
    dir_.resize(marks_.back().second);
    marks_.pop_back();
  }
  size_t depth() const { return marks_.size(); }

  // One declaration per path attribute (alternatives under `cfg_attr`), or
  // one without a path.
  void declare(FileFacts& facts, std::string_view name, const std::vector<std::string>& paths) const {
    if (name.empty()) return;
    if (paths.empty()) facts.mods.push_back(encode_mod_decl({std::string(name), names_, dir_, {}}));
    for (const std::string& p : paths) facts.mods.push_back(encode_mod_decl({std::string(name), names_, dir_, p}));
  }

 private:
  std::string names_;  // "a::b"
  std::string dir_;    // "a/b"
  std::vector<std::pair<size_t, size_t>> marks_;
};

// Whether a token can name a module. In a token tree, words such as `default`
// or `union` are keyword tokens rather than identifiers, yet name modules too.
bool is_name(std::string_view t) {
  t = unraw(t);
  if (t.empty() || std::isdigit(static_cast<unsigned char>(t.front()))) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return c == '_' || std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  });
}

// `mod x;` items written in the token tree of a macro call at item level
// (`cfg_if! { if #[cfg(unix)] { mod unix; } }`): the tokens are scanned for
// attributes, visibility, `mod`, a name and `;` (or a braced body, an inline
// module). Token trees nest without limit: the scan keeps its own stack.
void scan_macro_mods(Tree& tree, TSNode token_tree, Scope& scope, FileFacts& facts) {
  struct Frame {
    std::vector<TSNode> tokens;
    size_t next = 0;
    bool module = false;             // the body of an inline module: leaves the scope when done
    std::vector<std::string> paths;  // path attributes waiting for their item
  };
  auto frame_of = [&](TSNode tt, bool module) {
    Frame fr{{}, 0, module, {}};
    tree.for_each_child(tt, false, [&](TSNode c) { fr.tokens.push_back(c); });
    // The delimiters of the tree itself are no tokens of its content.
    if (!fr.tokens.empty()) fr.tokens.erase(fr.tokens.begin());
    if (!fr.tokens.empty()) fr.tokens.pop_back();
    return fr;
  };
  auto opens_with = [&](TSNode n, char c) {
    return !ts_node_is_null(n) && tree.kind(n) == Kind::TokenTree && tree.text_of(n).starts_with(c);
  };
  std::vector<Frame> stack;
  stack.push_back(frame_of(token_tree, false));
  while (!stack.empty()) {
    Frame& fr = stack.back();
    if (fr.next >= fr.tokens.size()) {
      if (fr.module) scope.pop();
      stack.pop_back();
      continue;
    }
    const std::vector<TSNode>& t = fr.tokens;
    size_t i = fr.next;
    auto at = [&](size_t k) { return i + k < t.size() ? t[i + k] : TSNode{}; };
    std::string_view text = tree.text_of(t[i]);
    if (text == "#" && opens_with(at(1), '[')) {
      if (auto path = path_attribute(tree.text_of(at(1)))) fr.paths.push_back(std::move(*path));
      fr.next = i + 2;
      continue;
    }
    if (text == "pub") {
      fr.next = i + (opens_with(at(1), '(') ? 2 : 1);
      continue;
    }
    if (text == "mod" && !ts_node_is_null(at(1)) && is_name(tree.text_of(at(1))) && !ts_node_is_null(at(2))) {
      std::string_view name = unraw(tree.text_of(at(1)));
      if (tree.text_of(at(2)) == ";") {
        scope.declare(facts, name, fr.paths);
        fr.paths.clear();
        fr.next = i + 3;
        continue;
      }
      if (opens_with(at(2), '{')) {
        scope.push(name, fr.paths.empty() ? std::string_view{} : std::string_view(fr.paths.front()));
        TSNode body = at(2);
        fr.paths.clear();
        fr.next = i + 3;
        stack.push_back(frame_of(body, true));  // `fr` is not used after this
        continue;
      }
    }
    fr.paths.clear();
    fr.next = i + 1;
    if (tree.kind(t[i]) == Kind::TokenTree) stack.push_back(frame_of(t[i], false));
  }
}

}  // namespace

void walk_rust_imports(Tree& tree, TSNode root, FileFacts& facts) {
  const syntax::Fields& f = tree.fields;
  UseTreeExpander expander(tree);
  // One entry per entered node. Inside `mod x { ... }` only the body is
  // walked, and every body around a node adds one to its depth.
  struct Entered {
    TSNode body;         // the body to walk when this is an inline module, else null
    bool items = false;  // the file itself or an inline module's body: its children are items
  };
  std::vector<Entered> entered;
  Scope scope;  // the inline modules around the walk
  // `#[path]` attributes waiting for the item they stand before, and the depth
  // of the walk at which they were met.
  std::vector<std::string> pending_paths;
  size_t pending_level = SIZE_MAX;

  auto enter = [&](TSNode node) {
    if (!entered.empty() && !ts_node_is_null(entered.back().body) && !ts_node_eq(node, entered.back().body)) {
      entered.push_back({TSNode{}});
      return false;  // name or visibility of an inline module
    }
    size_t level = entered.size();
    bool item_level = !entered.empty() && entered.back().items;
    entered.push_back({TSNode{}, entered.empty() || !ts_node_is_null(entered.back().body)});
    Kind kind = tree.kind(node);
    // Attributes stand before their item as siblings; what follows at the same
    // depth (or climbs out of it) ends the wait.
    std::vector<std::string> paths;
    if (level <= pending_level) {
      if (level == pending_level && (kind == Kind::AttributeItem || kind == Kind::Comment)) {
        // other attributes and comments between the attribute and its item
      } else {
        if (level == pending_level) paths = std::move(pending_paths);
        pending_paths.clear();
        pending_level = SIZE_MAX;
      }
    }
    switch (kind) {
      case Kind::AttributeItem: {
        std::string_view text = tree.text_of(node);
        if (text.starts_with('#')) text.remove_prefix(1);
        if (auto value = path_attribute(text)) {
          pending_paths.push_back(std::move(*value));
          pending_level = level;
        }
        return true;
      }
      case Kind::UseDeclaration: {
        TSNode argument = Tree::field(node, f.argument);
        if (ts_node_is_null(argument)) return false;
        for (const Path& p : expander.expand(argument)) {
          // Inside `mod inner { ... }` a leading `super` climbs back out of the
          // inline modules, which share the file of their parent.
          size_t skip = 0;
          while (skip < scope.depth() && skip < p.size() && p[skip] == "super") ++skip;
          if (skip == p.size()) continue;
          facts.imports.push_back(RawImport{join(p, skip), syntax::line_of(node), 1, ImportKind::Import});
        }
        return false;
      }
      case Kind::ModItem: {
        TSNode body = Tree::field(node, f.body);
        std::string_view name = unraw(tree.text_of(Tree::field(node, f.name)));
        if (ts_node_is_null(body)) {
          scope.declare(facts, name, paths);
          return false;
        }
        entered.back().body = body;
        scope.push(name, paths.empty() ? std::string_view{} : std::string_view(paths.front()));
        return true;
      }
      case Kind::MacroInvocation: {
        if (!item_level) return true;
        TSNode args{};
        tree.for_each_child(node, true, [&](TSNode c) {
          if (tree.kind(c) == Kind::TokenTree) args = c;
        });
        if (!ts_node_is_null(args)) scan_macro_mods(tree, args, scope, facts);
        return true;  // the macro's own path may name a module
      }
      case Kind::ScopedIdentifier:
      case Kind::ScopedTypeIdentifier:
        if (auto spec = qualified_path_import(tree, node)) {
          facts.imports.push_back(RawImport{std::move(*spec), syntax::line_of(node), 1, ImportKind::Import});
        }
        return false;
      default:
        return true;
    }
  };
  auto leave = [&](TSNode) {
    if (!ts_node_is_null(entered.back().body)) scope.pop();
    entered.pop_back();
  };
  tree.walk(root, enter, leave);
}

}  // namespace gw::extract
