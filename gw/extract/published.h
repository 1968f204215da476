// The files through which a package of the repository is used from outside
// besides its main entry: the subpaths of its "exports" and the commands of
// its "bin", found as an importer of the package would find them.
#pragma once

#include <vector>

#include "gw/core/interner.h"
#include "gw/extract/packages.h"
#include "gw/extract/resolve.h"
#include "gw/extract/tsconfig.h"

namespace gw::extract {

/// The files `package`'s published entries stand for, sorted, no repeats.
/// Each entry gives the file an import of "{name}/{subpath}" resolves to
/// (resolve_js_import, tsconfig paths and the packages of `index` included);
/// else the first of its targets that names a file; else the source the
/// subpath conventionally builds from, "{folder}/src/{subpath}" (a command's
/// target without its first folder, "dist/cli.js" from "src/cli.js"), probed
/// like an import. A '*' pattern gives every script file its targets match,
/// else every one "{folder}/src/{pattern}" matches, less those whose subpath
/// the package keeps closed with a more specific key. `files` is the interner
/// `index` was built from, its ids in path order.
std::vector<core::FileId> published_entry_files(const core::Interner& files, const PathIndex& index,
                                                const TsConfig& config, const JsPackage& package);

}  // namespace gw::extract
