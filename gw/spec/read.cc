/*
 * Reads TOML into the spec structs, driven by field tables that pair a key with a required flag
 * and a typed reader. read_fields walks such a table for keyed tables and positional arrays alike,
 * and rules first pick their field table by `kind`. The inner readers stop at the first fault and
 * hand back a Problem with its place. The entry points turn that into a CoreError, using the same
 * text the document was parsed from, since the places refer to it.
 */
#include "gw/spec/read.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "gw/core/text_file.h"
#include "gw/spec/spec_tables.h"

namespace gw::spec {

namespace {

// One key of a table, or one position of the same table written as an array.
template <typename T>
struct Field {
  std::string_view name;
  // When absent, a required field is refused as a missing key in a table, but as an invalid length
  // in an array.
  bool required;
  // Gives the problem, or nothing once the value is stored in `out`. `text` is the document's
  // source.
  std::optional<Problem> (*read)(T& out, const toml::node& value, std::string_view text);
};

// Takes the class out of a member pointer type: for &Layer::paths, `type` is Layer. The primary
// template is left undefined, so an argument that is no member pointer does not compile.
template <typename>
struct MemberOf;
template <typename C, typename V>
struct MemberOf<V C::*> {
  using type = C;
};
template <auto M>
using ClassOf = typename MemberOf<decltype(M)>::type;

// The slot is written only on success; after a refusal it keeps its earlier value.
template <typename V>
std::optional<Problem> store(V& slot, Read<V> value) {
  if (!value) return std::move(value.error());
  slot = std::move(*value);
  return std::nullopt;
}

// The member pointer is a template argument, not captured state, so each instance is a plain
// function whose address fits Field::read.
template <auto M>
std::optional<Problem> text_field(ClassOf<M>& out, const toml::node& v, std::string_view) {
  return store(out.*M, read_string(v));
}
template <auto M>
std::optional<Problem> list_field(ClassOf<M>& out, const toml::node& v, std::string_view) {
  return store(out.*M, read_string_list(v));
}
template <auto M>
std::optional<Problem> u32_field(ClassOf<M>& out, const toml::node& v, std::string_view) {
  return store(out.*M, read_u32(v));
}

std::optional<Problem> forbid_unspecified_field(Policy& out, const toml::node& v, std::string_view) {
  return store(out.forbid_unspecified_files, read_bool(v));
}
// The one field reader that passes the document's text on; the others ignore it.
std::optional<Problem> min_coverage_field(Policy& out, const toml::node& v, std::string_view text) {
  return store(out.min_coverage, read_f64(v, text));
}
// value_exact converts nothing, so a value that is not a string is an invalid type. The name must
// match in case too: "AI" is an unknown variant.
std::optional<Problem> origin_field(Revision& out, const toml::node& v, std::string_view) {
  auto text = v.value_exact<std::string>();
  if (!text) return invalid_type(v, "variant identifier");
  auto origin = origin_from_text(*text);
  if (!origin) return Problem{fmt::format("unknown variant `{}`, expected `human` or `ai`", *text), v.source()};
  out.origin = *origin;
  return std::nullopt;
}
// The member is an optional while read_u32 gives a bare number, so it is assigned here directly.
// An absent key leaves it empty, which stays distinct from a written 0.
std::optional<Problem> reverts_field(Revision& out, const toml::node& v, std::string_view) {
  auto n = read_u32(v);
  if (!n) return std::move(n.error());
  out.reverts = *n;
  return std::nullopt;
}

// Entry order is also element order when the table is written as an array, so reordering entries
// changes how such files read. Nothing is required here: an empty project table is accepted.
const Field<Project> kProject[] = {
    {"name", false, text_field<&Project::name>},
    {"intent", false, text_field<&Project::intent>},
    {"description", false, text_field<&Project::description>},
    {"template", false, text_field<&Project::template_>},
};
// The optional field stands last because an array can leave out only trailing elements: a name and
// a list of paths make a complete layer.
const Field<Layer> kLayer[] = {
    {"name", true, text_field<&Layer::name>},
    {"paths", true, list_field<&Layer::paths>},
    {"description", false, text_field<&Layer::description>},
};
const Field<Module> kModule[] = {
    {"name", true, text_field<&Module::name>},
    {"paths", true, list_field<&Module::paths>},
    {"responsibility", false, text_field<&Module::responsibility>},
    {"public", false, list_field<&Module::public_>},
};
const Field<Policy> kPolicy[] = {
    {"forbid_unspecified_files", false, forbid_unspecified_field},
    {"min_coverage", false, min_coverage_field},
};
// No key is required, so a header without `version` reads as version 0, the origin revision.
const Field<Revision> kRevision[] = {
    {"version", false, u32_field<&Revision::version>},
    {"title", false, text_field<&Revision::title>},
    {"why", false, text_field<&Revision::why>},
    {"origin", false, origin_field},
    {"based_on", false, text_field<&Revision::based_on>},
    {"evidence", false, list_field<&Revision::evidence>},
    {"removes", false, list_field<&Revision::removes>},
    {"at", false, text_field<&Revision::at>},
    {"reverts", false, reverts_field},
};

// The fields of each rule kind, in declaration order (`kind` itself excluded).
const Field<Forbid> kForbid[] = {
    {"from", true, text_field<&Forbid::from>},
    {"to", true, text_field<&Forbid::to>},
    {"reason", false, text_field<&Forbid::reason>},
};
const Field<Acyclic> kAcyclic[] = {
    {"scope", true, text_field<&Acyclic::scope>},
    {"reason", false, text_field<&Acyclic::reason>},
};
const Field<MaxFanIn> kMaxFanIn[] = {
    {"target", true, text_field<&MaxFanIn::target>},
    {"limit", true, u32_field<&MaxFanIn::limit>},
    {"reason", false, text_field<&MaxFanIn::reason>},
};
const Field<MaxFiles> kMaxFiles[] = {
    {"scope", true, text_field<&MaxFiles::scope>},
    {"limit", true, u32_field<&MaxFiles::limit>},
    {"reason", false, text_field<&MaxFiles::reason>},
};
const Field<Require> kRequire[] = {
    {"path", true, text_field<&Require::path>},
    {"reason", false, text_field<&Require::reason>},
};
const Field<SliceEntry> kSliceEntry[] = {
    {"scope", true, text_field<&SliceEntry::scope>},
    {"entry", true, list_field<&SliceEntry::entry>},
    {"reason", false, text_field<&SliceEntry::reason>},
};
const Field<Dependencies> kDependencies[] = {
    {"allow", true, list_field<&Dependencies::allow>},
    {"reason", false, text_field<&Dependencies::reason>},
};
const Field<Reachable> kReachable[] = {
    {"scope", true, text_field<&Reachable::scope>},
    {"entries", true, list_field<&Reachable::entries>},
    {"reason", false, text_field<&Reachable::reason>},
};
const Field<SliceIsolation> kSliceIsolation[] = {
    {"scope", true, text_field<&SliceIsolation::scope>},
    {"reason", false, text_field<&SliceIsolation::reason>},
};
const Field<Segments> kSegments[] = {
    {"scope", true, text_field<&Segments::scope>},
    {"allow", true, list_field<&Segments::allow>},
    {"reason", false, text_field<&Segments::reason>},
};

// These overloads choose the field table by argument type alone. The value is not looked at, so
// read_rule_as can pass a rule that is still empty.
std::span<const Field<Forbid>> fields_of(const Forbid&) { return kForbid; }
std::span<const Field<Acyclic>> fields_of(const Acyclic&) { return kAcyclic; }
std::span<const Field<MaxFanIn>> fields_of(const MaxFanIn&) { return kMaxFanIn; }
std::span<const Field<MaxFiles>> fields_of(const MaxFiles&) { return kMaxFiles; }
std::span<const Field<Require>> fields_of(const Require&) { return kRequire; }
std::span<const Field<SliceEntry>> fields_of(const SliceEntry&) { return kSliceEntry; }
std::span<const Field<Dependencies>> fields_of(const Dependencies&) { return kDependencies; }
std::span<const Field<Reachable>> fields_of(const Reachable&) { return kReachable; }
std::span<const Field<SliceIsolation>> fields_of(const SliceIsolation&) { return kSliceIsolation; }
std::span<const Field<Segments>> fields_of(const Segments&) { return kSegments; }

// Variant names as refusals of too short a rule array name them, in RuleKind order.
constexpr std::array<std::string_view, kRuleKindCount> kRuleVariantNames = {
    "Forbid",     "Acyclic",      "MaxFanIn",  "MaxFiles",       "Require",
    "SliceEntry", "Dependencies", "Reachable", "SliceIsolation", "Segments",
};

// Reads a table by key, or an array by position starting at `offset`.
// `what` names the shape ("struct Layer"): a value of another kind is refused
// as an invalid type, an array of the wrong length as an invalid length.
template <typename T>
std::optional<Problem> read_fields(const toml::node& node, size_t offset, T& out,
                                   std::span<const Field<T>> fields, std::string_view what,
                                   std::string_view text) {
  if (const toml::table* table = node.as_table()) {
    // Indexed by field position, so a field table may hold at most 16 entries; the longest,
    // kRevision, has nine.
    std::array<bool, 16> seen{};
    // toml++ keeps a table's keys in ascending byte order, the order refusals follow.
    for (auto&& [key, value] : *table) {
      // A key that matches no field falls through without a refusal. The `kind` of a rule passes
      // this way, having been read already.
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key.str()) continue;
        if (auto problem = fields[i].read(out, value, text)) return problem;
        seen[i] = true;
        break;
      }
    }
    // Missing keys are reported only after every present key was read.
    for (size_t i = 0; i < fields.size(); ++i) {
      // A layer without `name` whose `paths` has the wrong type is therefore refused for `paths`.
      if (fields[i].required && !seen[i]) return missing_field(fields[i].name, node);
    }
    return std::nullopt;
  }
  if (const toml::array* array = node.as_array()) {
    size_t given = array->size() > offset ? array->size() - offset : 0;
    // Reports the full field count even where some fields are optional: a layer array of one
    // element is length 1 against "struct Layer with 3 elements".
    auto too_short_or_long = [&] {
      return invalid_length(given, fmt::format("{} with {} elements", what, fields.size()), node);
    };
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= given) {
        // An acyclic rule has the fields scope and reason: one given element leaves the reason
        // empty, none is refused at scope.
        if (fields[i].required) return too_short_or_long();
        continue;
      }
      if (auto problem = fields[i].read(out, *array->get(offset + i), text)) return problem;
    }
    // Surplus elements are noticed only after the known fields were read, so a wrong type among
    // those is reported first.
    if (given > fields.size()) return too_short_or_long();
    return std::nullopt;
  }
  return invalid_type(node, what);
}

template <size_t I>
Read<Rule> read_rule_as(const toml::node& node, size_t offset, std::string_view text) {
  std::variant_alternative_t<I, Rule> rule;
  std::string what = fmt::format("struct variant Rule::{}", kRuleVariantNames[I]);
  if (auto problem = read_fields(node, offset, rule, fields_of(rule), what, text)) {
    return std::unexpected(std::move(*problem));
  }
  return Rule{std::in_place_index<I>, std::move(rule)};
}

using RuleReader = Read<Rule> (*)(const toml::node&, size_t, std::string_view);

// Expands the indices 0 to 9 into read_rule_as<0> to read_rule_as<9>, so a reader's position is
// the number of its RuleKind. A further kind also needs a fields_of overload and a variant name at
// the same position.
template <size_t... I>
constexpr std::array<RuleReader, sizeof...(I)> rule_readers(std::index_sequence<I...>) {
  return {read_rule_as<I>...};
}
constexpr auto kRuleReaders = rule_readers(std::make_index_sequence<kRuleKindCount>{});

Read<RuleKind> read_kind(const toml::node& node) {
  auto text = node.value_exact<std::string>();
  if (!text) return std::unexpected(invalid_type(node, "variant identifier"));
  if (auto kind = rule_kind_from_text(*text)) return *kind;
  std::string list;
  // The separator is left out while the list is empty, so the message lists the kinds in RuleKind
  // order without a leading comma.
  for (std::string_view k : kRuleKindTexts) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", k);
  return std::unexpected(
      Problem{fmt::format("unknown variant `{}`, expected one of {}", *text, list), node.source()});
}

// A rule is a table whose `kind` picks the variant, or an array whose first
// element is the kind and whose further elements are the fields in order.
Read<Rule> read_rule(const toml::node& node, std::string_view text) {
  const toml::node* kind_node = nullptr;
  size_t offset = 0;
  if (const toml::table* table = node.as_table()) {
    kind_node = table->get("kind");
  } else if (const toml::array* array = node.as_array()) {
    // get(0) gives null for an empty array, which is then refused below as a missing `kind`, just
    // like a table without that key.
    kind_node = array->get(0);
    offset = 1;
  } else {
    return std::unexpected(invalid_type(node, "internally tagged enum Rule"));
  }
  if (kind_node == nullptr) return std::unexpected(missing_field("kind", node));
  auto kind = read_kind(*kind_node);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // read_kind yields only kinds found in kRuleKindTexts, which is as long as the reader array, so
  // the index is in range.
  return kRuleReaders[static_cast<size_t>(*kind)](node, offset, text);
}

// On a refusal the elements read before it stay in `out`; read_spec_tables then drops the whole
// spec.
template <typename T, typename ReadOne>
std::optional<Problem> read_list(const toml::node& node, std::vector<T>& out, ReadOne read_one) {
  const toml::array* array = node.as_array();
  if (array == nullptr) return invalid_type(node, "a sequence");
  out.reserve(array->size());
  for (const toml::node& element : *array) {
    auto item = read_one(element);
    if (!item) return std::move(item.error());
    out.push_back(std::move(*item));
  }
  return std::nullopt;
}

template <typename T>
auto struct_reader(std::span<const Field<T>> fields, std::string_view what, std::string_view text) {
  // The capture copies a span and two views, not what they refer to. The field tables, the shape
  // names and the text outlive the read_list call that uses the reader.
  return [=](const toml::node& node) -> Read<T> {
    T value;
    if (auto problem = read_fields(node, 0, value, fields, what, text)) return std::unexpected(*problem);
    return value;
  };
}

}  // namespace

// Keys come in byte order, not file order, so a fault in `layer` is reported before one in `rule`
// wherever they stand. Other keys, `revision` among them, are passed over, and an absent table
// leaves its defaults, such as a min_coverage of 0.9.
Read<Spec> read_spec_tables(const toml::table& root, std::string_view text) {
  Spec spec;
  for (auto&& [key, value] : root) {
    std::string_view name = key.str();
    std::optional<Problem> problem;
    if (name == "layer") {
      problem = read_list(value, spec.layers, struct_reader<Layer>(kLayer, "struct Layer", text));
    } else if (name == "module") {
      problem = read_list(value, spec.modules, struct_reader<Module>(kModule, "struct Module", text));
    } else if (name == "policy") {
      // Policy is named explicitly because T cannot be deduced from a plain array passed where a
      // span is expected.
      problem = read_fields<Policy>(value, 0, spec.policy, kPolicy, "struct Policy", text);
    } else if (name == "project") {
      problem = read_fields<Project>(value, 0, spec.project, kProject, "struct Project", text);
    } else if (name == "rule") {
      problem = read_list(value, spec.rules, [&](const toml::node& n) { return read_rule(n, text); });
    }
    if (problem) return std::unexpected(std::move(*problem));
  }
  return spec;
}

Read<Revision> read_revision(const toml::node& node) {
  Revision revision;
  // The text argument stays empty because no reader in kRevision uses it.
  if (auto problem = read_fields<Revision>(node, 0, revision, kRevision, "struct Revision", {})) {
    return std::unexpected(std::move(*problem));
  }
  return revision;
}

core::Result<Spec> parse_spec(const std::filesystem::path& path) {
  auto text = core::read_project_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto spec = parse_spec_text(std::move(*text));
  // Only faults in the content get the path added here; a failed read is passed on unchanged.
  if (!spec) return std::unexpected(std::move(spec.error()).at_file(path));
  return spec;
}

core::Result<Spec> parse_spec_text(std::string text) {
  auto doc = read_document(std::move(text));
  if (!doc) return std::unexpected(core::CoreError::spec(std::move(doc.error())));
  // `text` was moved from above, so both the readers and the report use the document's own copy.
  auto spec = read_spec_tables(doc->root, doc->text);
  if (!spec) return std::unexpected(core::CoreError::spec(located_report(doc->text, spec.error())));
  return std::move(*spec);
}

core::Result<Versioned> read_versioned_spec(std::string_view text) {
  // The parser, the readers and the reports below share this one view, so that places found in one
  // hold in the others.
  text = without_bom(text);
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(core::CoreError::spec(std::move(doc.error())));
  Versioned versioned;
  // The header is read before the spec tables, so its faults are reported first, at their own
  // place. Without a `revision` key the default header stays, with version 0.
  if (const toml::node* header = doc->get("revision")) {
    auto revision = read_revision(*header);
    if (!revision) return std::unexpected(core::CoreError::spec(located_report(text, revision.error())));
    versioned.revision = std::move(*revision);
  }
  auto spec = read_spec_tables(*doc, text);
  if (!spec) {
    // The spec tables of a revision file are refused at the document as a whole.
    Problem problem = std::move(spec.error());
    problem.where = toml::source_region{{1, 1}, doc->source().end, nullptr};
    return std::unexpected(core::CoreError::spec(located_report(text, problem)));
  }
  versioned.spec = std::move(*spec);
  return versioned;
}

}  // namespace gw::spec
