// The design an AI hands back after reading the founding brief: which
// template to lay, why, and the parts of the project with what each is for.
// The found operation checks it and lays it; the front ends read it from JSON
// or TOML with the same keys.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace gw::arch {

struct Part {
  std::string name;
  std::string does;  // one line: what the part is for
  bool operator==(const Part&) const;
};

struct Design {
  std::string template_;  // the template id; key "template"
  std::string why;
  std::string about;
  std::string src = "src";
  std::string ext = "ts";
  std::vector<Part> part;  // key "part", in the singular
  bool operator==(const Design&) const;
};

/// Reads a design document written in TOML. Unknown keys are ignored, at the
/// top and inside parts; missing keys take their defaults. A text that is not
/// TOML, a key given twice, a value of the wrong type or a part without
/// `name` is refused with the reader's message (located in the text when the
/// place is known). Nothing is judged here: empty names, unknown templates and
/// too few parts are the found operation's business.
std::expected<Design, std::string> read_design_document(std::string_view text);

}  // namespace gw::arch
