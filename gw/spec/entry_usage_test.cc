#include "gw/spec/entry_usage.h"

#include <gtest/gtest.h>

namespace gw::spec {
namespace {

// Files and their owners; the edges are imports between file ids.
struct Repo {
  core::Interner paths;
  std::vector<std::optional<uint32_t>> owners;
  std::vector<core::Edge> edges;

  uint32_t file(std::string_view path, std::optional<uint32_t> owner) {
    owners.push_back(owner);
    return paths.intern(path);
  }
  void imports(uint32_t from, uint32_t to) { edges.push_back({from, to}); }
  std::vector<EntryUsage> count(const std::vector<Module>& modules) const {
    core::CsrGraph graph = core::csr_from_edges(edges, static_cast<uint32_t>(paths.length()));
    return count_entry_usage(modules, paths, graph, owners);
  }
};

Module module(std::string name, std::vector<std::string> public_) {
  return Module{name, {"src/" + name + "/**"}, "", std::move(public_)};
}

TEST(CountEntryUsage, CountsEdgesFromOutsideThroughAndAroundTheEntry) {
  Repo r;
  uint32_t entry = r.file("src/billing/index.ts", 0);
  uint32_t inner = r.file("src/billing/tax.ts", 0);
  uint32_t cart = r.file("src/cart/cart.ts", 1);
  uint32_t main = r.file("src/main.ts", std::nullopt);
  r.imports(cart, entry);
  r.imports(cart, inner);
  r.imports(main, entry);  // a file no module owns counts too
  r.imports(entry, inner);  // inside the module: never counted
  r.imports(inner, cart);
  EXPECT_EQ(r.count({module("billing", {"src/billing/index.ts"}), module("cart", {"src/cart/cart.ts"})}),
            (std::vector<EntryUsage>{{"billing", "src/billing/index.ts", 2, 1},
                                     {"cart", "src/cart/cart.ts", 1, 0}}));
}

TEST(CountEntryUsage, SkipsWhatCannotBeCountedOrIsNotUsed) {
  Repo r;
  uint32_t billing = r.file("src/billing/index.ts", 0);
  uint32_t tax = r.file("src/billing/tax.ts", 0);
  uint32_t cart = r.file("src/cart/cart.ts", 1);
  r.file("src/cart/other.ts", 1);
  uint32_t ship = r.file("src/ship/ship.ts", 2);
  uint32_t lonely = r.file("src/lonely/a.ts", 3);
  r.imports(cart, billing);
  r.imports(cart, tax);
  r.imports(ship, cart);
  r.imports(billing, ship);
  (void)lonely;
  const std::vector<Module> modules = {
      // The first entry names no file: nothing, though the second would.
      module("billing", {"src/billing/missing.ts", "src/billing/index.ts"}),
      // Used only through its entry.
      module("cart", {"src/cart/cart.ts"}),
      // No entry proposed.
      module("ship", {}),
      // Nothing outside imports it.
      module("lonely", {"src/lonely/a.ts"}),
  };
  EXPECT_EQ(r.count(modules), (std::vector<EntryUsage>{{"cart", "src/cart/cart.ts", 1, 0}}));

  // Used only past its entry: through is 0.
  EXPECT_EQ(r.count({module("billing", {"src/billing/none.ts"}), module("cart", {"src/cart/other.ts"})}),
            (std::vector<EntryUsage>{{"cart", "src/cart/other.ts", 0, 1}}));
  // The entry is an exact path, not a glob.
  EXPECT_EQ(r.count({module("cart", {"src/cart/*.ts"})}), std::vector<EntryUsage>{});
}

}  // namespace
}  // namespace gw::spec
