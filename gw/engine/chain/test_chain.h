// Test helper: a small revision chain, written the way the program writes one.
// It serves the history, the `spec` command and its end-to-end script.
//
//   0  origin: layer app, module billing (src/billing/**), an acyclic rule
//   1  billing also holds src/invoices/**                       (a person)
//   2  billing renamed payments, src/payments/**, removes named (an AI)
//   3  nothing changes                                          (a person)
//
// `.gantrywell/spec.toml` ends as the head's tables, approved.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gw/core/error.h"
#include "gw/core/fs.h"
#include "gw/engine/chain/spec_chain.h"
#include "gw/engine/chain/spec_lock.h"
#include "gw/engine/files/project_files.h"
#include "gw/spec/write.h"

namespace gw::engine::testing {

inline spec::Spec fixture_origin_spec() {
  spec::Spec s;
  s.project.name = "shop";
  s.layers = {{"app", {"src/app/**"}, ""}};
  s.modules = {{"billing", {"src/billing/**"}, "Invoices and payments", {}}};
  s.rules = {spec::Acyclic{"src/**", ""}};
  return s;
}

/// The specs of the fixture chain, by version.
inline std::vector<spec::Spec> fixture_chain_specs() {
  std::vector<spec::Spec> specs{fixture_origin_spec()};
  spec::Spec s = specs.back();
  s.modules[0].paths.push_back("src/invoices/**");
  specs.push_back(s);
  s.modules[0] = {"payments", {"src/payments/**"}, "Invoices and payments", {}};
  specs.push_back(s);
  specs.push_back(s);
  return specs;
}

/// Writes the fixture chain under `root`; the first error ends it.
inline core::Result<void> write_fixture_chain(const std::filesystem::path& root) {
  std::vector<spec::Spec> specs = fixture_chain_specs();
  std::error_code ec;
  std::filesystem::create_directories(data_dir(root), ec);
  if (ec) return std::unexpected(core::CoreError::io(ec.value()));
  if (auto w = core::write_file_atomic(spec_file(root), spec::write_spec_tables(specs[0])); !w) return w;
  if (auto origin = ensure_spec_origin(root); !origin) return origin;

  struct Header {
    std::string title, why, at;
    spec::Origin origin;
    std::vector<std::string> evidence, removes;
  };
  const Header headers[] = {
      {"Invoices join billing", "Invoices are billed", "2026-03-04T05:06:07Z", spec::Origin::Human, {}, {}},
      {"Rename billing to payments",
       "The team says payments",
       "2026-03-05T10:00:00Z",
       spec::Origin::Ai,
       {"support tickets say payments", "the API is /payments"},
       {"module:billing"}},
      {"Nothing changes", "", "2026-03-06T23:59:59Z", spec::Origin::Human, {}, {}},
  };
  for (uint32_t v = 1; v < specs.size(); ++v) {
    const Header& h = headers[v - 1];
    spec::Versioned versioned{{v, h.title, h.why, h.origin, canonical_digest(specs[v - 1]), h.evidence, h.removes, h.at, {}},
                              specs[v]};
    auto created = create_revision_file(root, versioned, revision_file_name(v, h.title));
    if (!created) return std::unexpected(std::move(created.error()));
  }
  if (auto w = core::write_file_atomic(spec_file(root), spec::write_spec_tables(specs.back())); !w) return w;
  auto lock = approve_spec(root);
  if (!lock) return std::unexpected(std::move(lock.error()));
  return {};
}

}  // namespace gw::engine::testing
