#include "gw/store/cache.h"

#include <algorithm>
#include <array>
#include <span>

#include "gw/core/json.h"
#include "gw/core/json_node.h"

namespace gw::store {

namespace {

using extract::CachedFacts;
using extract::ImportKind;
using extract::RawImport;

constexpr std::array<std::string_view, 5> kKindNames = {"Import", "TypeOnly", "Dynamic", "RuntimeObserved",
                                                         "Contains"};

constexpr std::array<std::string_view, 5> kFactsFields = {"imports", "mods", "nonliteral", "loc", "hash"};
constexpr std::array<std::string_view, 4> kImportFields = {"specifier", "used_symbols", "kind", "line"};

// The fields of a stored object: each once, all present, unknown members
// skipped. The array form the record reader also takes is never written here.
std::optional<std::vector<const core::JsonNode*>> object_fields(const core::JsonNode& node,
                                                                std::span<const std::string_view> fields) {
  if (node.type != core::JsonNode::Type::Object) return std::nullopt;
  auto found = core::json_record(node, fields, fields.size());
  if (!found) return std::nullopt;
  return std::move(*found);
}

bool read_import(const core::JsonNode& node, RawImport& out) {
  auto f = object_fields(node, kImportFields);
  if (!f) return false;
  uint32_t used = 0;
  std::string kind;
  if (!core::read_json_value(*(*f)[0], out.specifier) || !core::read_json_value(*(*f)[1], used) ||
      used > UINT16_MAX || !core::read_json_value(*(*f)[2], kind) || !core::read_json_value(*(*f)[3], out.line)) {
    return false;
  }
  auto it = std::find(kKindNames.begin(), kKindNames.end(), kind);
  if (it == kKindNames.end()) return false;
  out.used_symbols = static_cast<uint16_t>(used);
  out.kind = static_cast<ImportKind>(it - kKindNames.begin());
  return true;
}

bool read_hash(const core::JsonNode& node, core::Digest& out) {
  if (node.type != core::JsonNode::Type::Array || node.items.size() != out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t byte = 0;
    if (!core::read_json_value(node.items[i], byte) || byte > 255) return false;
    out[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

}  // namespace

std::string facts_json(const std::vector<RawImport>& imports, const std::vector<std::string>& mods,
                       uint32_t nonliteral, uint32_t loc, const core::Digest& hash) {
  std::string out = "{\"imports\":[";
  for (size_t i = 0; i < imports.size(); ++i) {
    const RawImport& im = imports[i];
    if (i > 0) out += ',';
    out += "{\"specifier\":";
    core::append_json_string(out, im.specifier);
    out += ",\"used_symbols\":" + std::to_string(im.used_symbols) + ",\"kind\":\"";
    out += kKindNames[static_cast<size_t>(im.kind) < kKindNames.size() ? static_cast<size_t>(im.kind) : 0];
    out += "\",\"line\":" + std::to_string(im.line) + "}";
  }
  out += "],\"mods\":[";
  for (size_t i = 0; i < mods.size(); ++i) {
    if (i > 0) out += ',';
    core::append_json_string(out, mods[i]);
  }
  out += "],\"nonliteral\":" + std::to_string(nonliteral) + ",\"loc\":" + std::to_string(loc) + ",\"hash\":[";
  for (size_t i = 0; i < hash.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(hash[i]);
  }
  out += "]}";
  return out;
}

std::optional<CachedFacts> parse_facts_json(std::string_view text) {
  auto root = core::parse_json_node(text);
  if (!root) return std::nullopt;
  auto f = object_fields(*root, kFactsFields);
  if (!f) return std::nullopt;
  CachedFacts facts;
  const core::JsonNode& imports = *(*f)[0];
  if (imports.type != core::JsonNode::Type::Array) return std::nullopt;
  facts.imports.resize(imports.items.size());
  for (size_t i = 0; i < imports.items.size(); ++i) {
    if (!read_import(imports.items[i], facts.imports[i])) return std::nullopt;
  }
  if (!core::read_json_value(*(*f)[1], facts.mods) || !core::read_json_value(*(*f)[2], facts.nonliteral) ||
      !core::read_json_value(*(*f)[3], facts.loc) || !read_hash(*(*f)[4], facts.hash)) {
    return std::nullopt;
  }
  return facts;
}

std::optional<__int128> parse_mtime_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned __int128 v = 0;
  const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 127)
                                           : (static_cast<unsigned __int128>(1) << 127) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (v > (limit - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  if (negative) return v == (static_cast<unsigned __int128>(1) << 127) ? std::numeric_limits<__int128>::min()
                                                                         : -static_cast<__int128>(v);
  return static_cast<__int128>(v);
}

extract::CachedFactsMap load_file_facts(Connection& c) {
  extract::CachedFactsMap out;
  auto st = c.prepare("SELECT path, mtime_ns, size, facts FROM file_facts");
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    auto path = st->text(0);
    auto mtime = st->text(1);
    auto size = st->integer(2);
    auto facts = st->text(3);
    if (!path || !mtime || !size || !facts) continue;
    auto ns = parse_mtime_text(*mtime);
    auto parsed = parse_facts_json(*facts);
    if (!ns || !parsed || *ns < 0 || *ns > static_cast<__int128>(UINT64_MAX)) continue;
    extract::FileStamp stamp{static_cast<uint64_t>(*ns), static_cast<uint64_t>(*size)};
    out.insert_or_assign(std::move(*path), std::make_pair(stamp, std::move(*parsed)));
  }
  return out;
}

void save_file_facts(Connection& c, const std::vector<extract::FactsRow>& rows) {
  if (!c.exec("BEGIN DEFERRED")) return;
  auto st = c.prepare(
      "INSERT INTO file_facts(path, mtime_ns, size, content_hash, loc, facts) VALUES(?1,?2,?3,?4,?5,?6) "
      "ON CONFLICT(path) DO UPDATE SET mtime_ns=excluded.mtime_ns, size=excluded.size, "
      "content_hash=excluded.content_hash, loc=excluded.loc, facts=excluded.facts");
  if (st) {
    for (const extract::FactsRow& r : rows) {
      st->reset();
      std::string json = facts_json(r.imports, r.mods, r.nonliteral, r.loc, r.hash);
      bool bound = st->bind(1, std::string_view(r.path)) && st->bind(2, std::string_view(std::to_string(r.stamp.mtime))) &&
                   st->bind(3, static_cast<int64_t>(r.stamp.size)) && st->bind_blob(4, core::digest_bytes(r.hash)) &&
                   st->bind(5, static_cast<int64_t>(r.loc)) && st->bind(6, std::string_view(json));
      if (bound) (void)st->run();
    }
  }
  st = {};
  if (!c.exec("COMMIT")) (void)c.exec("ROLLBACK");
}

}  // namespace gw::store
