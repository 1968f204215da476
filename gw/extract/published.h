// The files through which a package of the repository is used from outside
// besides its main entry: the targets of its "main" and "module", the
// subpaths of its "exports" and the commands of its "bin", found as an
// importer of the package would find them or as its build made them.
#pragma once

#include <vector>

#include "gw/core/interner.h"
#include "gw/extract/packages.h"
#include "gw/extract/resolve.h"
#include "gw/extract/tsconfig.h"

namespace gw::extract {

/// The files `package`'s published entries stand for, sorted, no repeats.
/// Each entry gives the file an import of "{name}/{subpath}" resolves to
/// (resolve_js_import, tsconfig paths and the packages of `index` included),
/// and each of its targets the file it names; else both the source the
/// subpath conventionally builds from, "{folder}/src/{subpath}" (a command's
/// target without its first folder, "dist/cli.js" from "src/cli.js"), probed
/// like an import, and the source its build made it from: its path below the
/// package's outDir taken into rootDir (else src), or its path below a first
/// folder of dist, build, lib or out taken into rootDir and then into src,
/// the first that names a file, probed like an import and as a folder with
/// an index. A '*' pattern gives, per target, every script file the target
/// matches, else those the subpath's source and the target's built-from
/// source match, less those whose subpath the package keeps closed with a
/// more specific key. `files` is the interner `index` was built from, its ids
/// in path order.
std::vector<core::FileId> published_entry_files(const core::Interner& files, const PathIndex& index,
                                                const TsConfig& config, const JsPackage& package);

}  // namespace gw::extract
