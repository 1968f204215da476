// Helpers shared by the import extraction tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gw/extract/imports.h"

namespace gw::extract {

// The switch has no default, so a compiler can warn when a new kind lacks a name. The "?" is for
// values outside the enum.
inline const char* kind_name(ImportKind k) {
  switch (k) {
    case ImportKind::Import:
      return "Import";
    case ImportKind::TypeOnly:
      return "TypeOnly";
    case ImportKind::Dynamic:
      return "Dynamic";
    case ImportKind::RuntimeObserved:
      return "RuntimeObserved";
    case ImportKind::Contains:
      return "Contains";
  }
  return "?";
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// RawImport. Failed comparisons then print readable imports.
inline void PrintTo(const RawImport& i, std::ostream* os) {
  *os << "{\"" << i.specifier << "\" line " << i.line << " used " << i.used_symbols << " "
      << kind_name(i.kind) << "}";
}

/// One row of an import table: a source text and what it must give.
struct ImportCase {
  std::string_view name;
  std::string_view source;
  std::vector<RawImport> imports;
  // A row that leaves out the last two fields still checks them: it demands zero and no modules.
  uint32_t nonliteral = 0;
  std::vector<std::string> mods = {};
};

// Uses EXPECT rather than ASSERT, so one run reports every failing row, each by its name.
inline void check_cases(std::string_view path, const std::vector<ImportCase>& cases) {
  for (const ImportCase& c : cases) {
    FileFacts facts = parse_file_imports(0, path, c.source);
    EXPECT_EQ(facts.imports, c.imports) << c.name << "\n" << c.source;
    EXPECT_EQ(facts.nonliteral, c.nonliteral) << c.name;
    EXPECT_EQ(facts.mods, c.mods) << c.name;
  }
}

constexpr ImportKind kImport = ImportKind::Import;
constexpr ImportKind kTypeOnly = ImportKind::TypeOnly;
constexpr ImportKind kDynamic = ImportKind::Dynamic;

}  // namespace gw::extract
