// The per-language walks of import extraction, each adding to one file's facts.
#pragma once

#include "gw/extract/facts.h"
#include "gw/extract/syntax.h"

namespace gw::extract {

/// TypeScript and JavaScript (both grammars).
void walk_script_imports(syntax::Tree& tree, TSNode root, FileFacts& facts);
void walk_rust_imports(syntax::Tree& tree, TSNode root, FileFacts& facts);
void walk_python_imports(syntax::Tree& tree, TSNode root, FileFacts& facts);

}  // namespace gw::extract
