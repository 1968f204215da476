// The design an AI hands back after reading the founding brief: which
// template to lay, why, and the parts of the project with what each is for.
// The found operation checks it and lays it; the front ends read it from JSON
// or TOML with the same keys.
#pragma once

#include <string>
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

}  // namespace gw::arch
