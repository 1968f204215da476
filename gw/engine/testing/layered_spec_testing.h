// Test helper: the spec of a project with the layers ui, domain and infra.
// The layers come outer first, with one module per layer and one for Rust
// crates.
#pragma once

namespace gw::engine::testing {

inline constexpr const char* kLayeredSpec = R"([project]
name = "layers"
intent = "Three layers"

[[layer]]
name = "ui"
paths = ["src/ui/**"]

[[layer]]
name = "domain"
paths = ["src/domain/**"]

[[layer]]
name = "infra"
paths = ["src/infra/**"]

[[module]]
name = "ui"
paths = ["src/ui/**"]

[[module]]
name = "domain"
paths = ["src/domain/**"]

[[module]]
name = "infra"
paths = ["src/infra/**"]

[[module]]
name = "widgets"
paths = ["crates/**"]
)";

}  // namespace gw::engine::testing
