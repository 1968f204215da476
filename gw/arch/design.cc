/*
 * Parses TOML text into a Design and stops at the first problem met. The text becomes a document
 * with a root table, from which read_design takes the plain text keys and then the parts, one
 * read_part call for each array item. These helpers pass a Problem upward untouched; only
 * read_design_document turns it into a message, using the text the document holds.
 */
#include "gw/arch/design.h"

#include <optional>
#include <utility>

#include "gw/spec/toml_doc.h"

namespace gw::arch {

bool Part::operator==(const Part&) const = default;
bool Design::operator==(const Design&) const = default;

namespace {

using spec::Problem;
using spec::Read;

/// Reads the string at `key` of `table` into `out`, which keeps its default
/// when the key is missing.
std::optional<Problem> read_text(const toml::table& table, std::string_view key, std::string& out) {
  // An empty result means success here, for a missing key as well as for one read well, so callers
  // test for a problem and not for a value.
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::nullopt;
  auto text = spec::read_string(*node);
  if (!text) return std::move(text.error());
  out = std::move(*text);
  return std::nullopt;
}

Read<Part> read_part(const toml::node& node) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return std::unexpected(spec::invalid_type(node, "struct Part"));
  Part part;
  // The name is looked up before `does`, so a part with no name and a wrong `does` is refused for
  // the missing name.
  const toml::node* name = table->get("name");
  if (name == nullptr) return std::unexpected(spec::missing_field("name", node));
  auto text = spec::read_string(*name);
  if (!text) return std::unexpected(std::move(text.error()));
  part.name = std::move(*text);
  if (auto problem = read_text(*table, "does", part.does)) return std::unexpected(std::move(*problem));
  return part;
}

Read<Design> read_design(const toml::table& root) {
  Design design;
  // The pairs point at the members of `design`, so the loop fills them in place. The order here
  // decides which of two wrong values is reported: with src = 1 written above why = 2, the refusal
  // is about why.
  for (auto [key, out] : {std::pair{"template", &design.template_}, std::pair{"why", &design.why},
                          std::pair{"about", &design.about}, std::pair{"src", &design.src},
                          std::pair{"ext", &design.ext}}) {
    if (auto problem = read_text(root, key, *out)) return std::unexpected(std::move(*problem));
  }
  // Without the key the list stays empty, which is not an error.
  if (const toml::node* parts = root.get("part")) {
    const toml::array* array = parts->as_array();
    if (array == nullptr) return std::unexpected(spec::invalid_type(*parts, "a sequence"));
    design.part.reserve(array->size());
    for (const toml::node& item : *array) {
      auto part = read_part(item);
      if (!part) return std::unexpected(std::move(part.error()));
      design.part.push_back(std::move(*part));
    }
  }
  return design;
}

}  // namespace

std::expected<Design, std::string> read_design_document(std::string_view text) {
  auto doc = spec::read_document(std::string(text));
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto design = read_design(doc->root);
  if (!design) return std::unexpected(spec::located_report(doc->text, design.error()));
  return std::move(*design);
}

}  // namespace gw::arch
