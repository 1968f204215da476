/*
 * Pins the two halves of the ranking separately: the length computed for one entry, then the order
 * that a list of entries gets from those lengths.
 */
#include "gw/spec/specificity.h"

#include <gtest/gtest.h>

namespace gw::spec {
namespace {

TEST(Specificity, LongestLiteralFolderInBytes) {
  const std::vector<std::vector<std::string>> entries = {
      {"src/domain/**"},
      {"src/**/*.ts"},
      {"**"},
      {},
      {"src/**/"},
      {"src/**/**"},
      {"src/**"},
      {"é/**"},
      {"lib/**", "src/features/billing/**"},
  };
  const size_t want[] = {10, 11, 0, 0, 6, 6, 3, 2, 20};
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(module_specificity(entries, i), want[i]) << i;
}

TEST(Specificity, OrderMostSpecificFirstTiesInSpecOrder) {
  using Entries = std::vector<std::vector<std::string>>;
  struct Case {
    Entries entries;
    std::vector<size_t> order;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"src/**"}}, {0}},
      {{{"src/**"}, {"src/core/**"}}, {1, 0}},
      {{{"a/**"}, {"b/**"}, {"c/**"}}, {0, 1, 2}},
      // Entries without globs count 0 and follow every non-empty folder, in spec order.
      {{{}, {"src/**"}, {"**"}, {"lib/x/**"}, {}}, {3, 1, 0, 2, 4}},
      {{{"ab/**"}, {"src/**/*.ts"}, {"cd/**"}, {"src/domain/**"}}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(modules_by_specificity(c.entries), c.order);
}

}  // namespace
}  // namespace gw::spec
