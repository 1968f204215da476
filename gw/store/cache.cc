/*
 * Stores the facts extracted from source files in a SQLite table and loads them back, keyed by
 * path and paired with the time and size stamp saved beside them. Facts have two encodings, a
 * packed one (packed_facts, unpack_facts) and a JSON one (facts_json, parse_facts_json), and both
 * readers give back a whole record or nothing. save_file_facts writes the packed form only, while
 * load_file_facts tries it first and falls back to JSON. Trouble with the database or a single row
 * is not reported to the caller; it shows only as entries that are absent.
 */
#include "gw/store/cache.h"

#include <array>
#include <bitset>

#include <nlohmann/json.hpp>

#include "gw/core/json.h"
#include "gw/core/packed.h"
#include "gw/core/paths.h"

namespace gw::store {

namespace {

using extract::CachedFacts;
using extract::ImportKind;
using extract::RawImport;

// Indexed by the numeric value of ImportKind when writing and cast back from the index when
// reading, so the order must follow the enum.
constexpr std::array<std::string_view, 5> kKindNames = {"Import", "TypeOnly", "Dynamic", "RuntimeObserved",
                                                         "Contains"};

// Reads the facts object strictly while it is being parsed: the five members
// once each, every value of its stated type and range; unknown members skipped.
class FactsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Filled piece by piece during the parse, so it can be half done; use it only when the parse
  // succeeded and complete() holds.
  CachedFacts facts;
  bool complete() const { return top_seen_.all(); }

  bool null() override { return scalar(Value::Other, 0, {}); }
  bool boolean(bool) override { return scalar(Value::Other, 0, {}); }
  bool number_integer(number_integer_t v) override {
    return v < 0 ? scalar(Value::Other, 0, {}) : scalar(Value::Unsigned, static_cast<uint64_t>(v), {});
  }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Value::Unsigned, v, {}); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other, 0, {}); }
  bool string(string_t& s) override { return scalar(Value::String, 0, s); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    switch (where_) {
      case Where::Start: where_ = Where::Top; return true;
      // The seen bits are cleared along with the record, or a field missing here would pass
      // because the previous import had it.
      case Where::Imports: where_ = Where::Import; import_ = {}; import_seen_.reset(); return true;
      case Where::TopValue: return key_.empty() && begin_skip();  // only unknown members may be objects
      case Where::ImportValue: return ikey_.empty() && begin_skip();
      default: return false;
    }
  }
  bool end_object() override {
    if (skip_ > 0) return end_skip();
    if (where_ == Where::Import) {
      if (!import_seen_.all()) return false;
      facts.imports.push_back(std::move(import_));
      where_ = Where::Imports;
      return true;
    }
    if (where_ == Where::Top) {
      where_ = Where::Done;
      return true;
    }
    return false;
  }
  bool start_array(std::size_t) override {
    if (skip_ > 0) return ++skip_, true;
    if (where_ != Where::TopValue) return where_ == Where::ImportValue && ikey_.empty() && begin_skip();
    if (key_ == "imports") where_ = Where::Imports;
    else if (key_ == "mods") where_ = Where::Mods;
    else if (key_ == "hash") where_ = Where::Hash, hash_len_ = 0;
    else if (key_.empty()) return begin_skip();
    else return false;
    return true;
  }
  bool end_array() override {
    if (skip_ > 0) return end_skip();
    // scalar already refuses a 33rd number, so this catches a hash that is too short.
    if (where_ == Where::Hash && hash_len_ != 32) return false;
    if (where_ == Where::Imports || where_ == Where::Mods || where_ == Where::Hash) {
      where_ = Where::Top;
      return true;
    }
    return false;
  }
  bool key(string_t& k) override {
    if (skip_ > 0) return true;
    if (where_ == Where::Top) {
      static constexpr std::array<std::string_view, 5> kTop = {"imports", "mods", "nonliteral", "loc", "hash"};
      // From here on an empty key_ means an unknown member, whose value is passed over.
      key_.clear();
      for (size_t i = 0; i < kTop.size(); ++i) {
        if (k == kTop[i]) {
          // A known member given twice is refused, so a later value cannot replace an earlier one.
          // Unknown names have no bit and may repeat.
          if (top_seen_[i]) return false;
          top_seen_[i] = true;
          key_ = k;
        }
      }
      where_ = Where::TopValue;
      return true;
    }
    if (where_ == Where::Import) {
      static constexpr std::array<std::string_view, 4> kFields = {"specifier", "used_symbols", "kind", "line"};
      ikey_.clear();
      for (size_t i = 0; i < kFields.size(); ++i) {
        if (k == kFields[i]) {
          if (import_seen_[i]) return false;
          import_seen_[i] = true;
          ikey_ = k;
        }
      }
      where_ = Where::ImportValue;
      return true;
    }
    return false;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // TopValue and ImportValue lie between a key and its value, and the end of the value leads back
  // to Top or Import for the next key. Mods and Hash are inside those arrays; Imports is inside
  // its array but between two import objects.
  enum class Where { Start, Top, TopValue, Imports, Import, ImportValue, Mods, Hash, Done };
  enum class Value { Unsigned, String, Other };

  bool begin_skip() {
    skip_ = 1;
    return true;
  }
  bool end_skip() {
    // where_ stays at TopValue or ImportValue during the skip, which tells where to go back to.
    // For an unknown value {"y":[1,{}]} skip_ runs 1, 2, 3, 2, 1, 0, and only the last step leaves
    // the skip.
    if (--skip_ == 0) where_ = where_ == Where::TopValue ? Where::Top : Where::Import;
    return true;
  }

  bool scalar(Value type, uint64_t u, std::string_view s) {
    if (skip_ > 0) return true;
    switch (where_) {
      case Where::TopValue:
        where_ = Where::Top;
        if (key_.empty()) return true;  // an unknown member
        if (type != Value::Unsigned || u > UINT32_MAX) return false;
        if (key_ == "nonliteral") facts.nonliteral = static_cast<uint32_t>(u);
        else if (key_ == "loc") facts.loc = static_cast<uint32_t>(u);
        else return false;  // imports, mods and hash must be arrays
        return true;
      case Where::ImportValue:
        where_ = Where::Import;
        if (ikey_.empty()) return true;
        if (ikey_ == "specifier") {
          if (type != Value::String) return false;
          import_.specifier = std::string(s);
        } else if (ikey_ == "kind") {
          if (type != Value::String) return false;
          auto it = std::find(kKindNames.begin(), kKindNames.end(), s);
          if (it == kKindNames.end()) return false;
          import_.kind = static_cast<ImportKind>(it - kKindNames.begin());
        } else if (ikey_ == "used_symbols") {
          // used_symbols is 16 bits wide, so 65536 is refused instead of being cut down to 0.
          if (type != Value::Unsigned || u > UINT16_MAX) return false;
          import_.used_symbols = static_cast<uint16_t>(u);
        } else {
          if (type != Value::Unsigned || u > UINT32_MAX) return false;
          import_.line = static_cast<uint32_t>(u);
        }
        return true;
      case Where::Mods:
        if (type != Value::String) return false;
        facts.mods.emplace_back(s);
        return true;
      case Where::Hash:
        // The length is tested before the write, so a 33rd number never reaches facts.hash[32].
        if (type != Value::Unsigned || u > 255 || hash_len_ >= 32) return false;
        facts.hash[hash_len_++] = static_cast<uint8_t>(u);
        return true;
      default:
        return false;
    }
  }

  Where where_ = Where::Start;
  size_t skip_ = 0;
  std::string key_, ikey_;
  std::bitset<5> top_seen_;
  std::bitset<4> import_seen_;
  RawImport import_;
  size_t hash_len_ = 0;
};

}  // namespace

// Writes the five members that FactsReader demands, in a fixed order and without spaces. It has no
// place for a test marker or an extraction version, so neither survives a trip through this form.
std::string facts_json(const std::vector<RawImport>& imports, const std::vector<std::string>& mods,
                       uint32_t nonliteral, uint32_t loc, const core::Digest& hash) {
  std::string out = "{\"imports\":[";
  for (size_t i = 0; i < imports.size(); ++i) {
    const RawImport& im = imports[i];
    if (i > 0) out += ',';
    out += "{\"specifier\":";
    core::append_json_string(out, im.specifier);
    out += ",\"used_symbols\":" + std::to_string(im.used_symbols) + ",\"kind\":\"";
    // A kind outside the table is written as Import, which avoids reading past the array and keeps
    // the record acceptable to FactsReader.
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

namespace {

// The packed form: the fields of the JSON form in its order, then the test
// marker, then the 32 digest bytes (core/packed.h).
constexpr std::string_view kPackedTag = "GWf1";

}  // namespace

// Each list is preceded by its length, and unpack_facts reads the fields in exactly this order, so
// the two must change together. The extraction version is not among these bytes; it has its own
// column.
std::string packed_facts(const std::vector<RawImport>& imports, const std::vector<std::string>& mods,
                         uint32_t nonliteral, uint32_t loc, const core::Digest& hash, extract::TestMarker marker) {
  // Texts as the JSON form gives them back: invalid UTF-8 replaced.
  core::PackedWriter out(kPackedTag);
  out.number(imports.size());
  for (const RawImport& im : imports) {
    out.bytes(core::utf8_lossy(im.specifier));
    out.number(im.used_symbols);
    auto kind = static_cast<size_t>(im.kind);
    out.number(kind < kKindNames.size() ? kind : 0);
    out.number(im.line);
  }
  out.number(mods.size());
  for (const std::string& m : mods) out.bytes(core::utf8_lossy(m));
  out.number(nonliteral);
  out.number(loc);
  out.number(static_cast<uint8_t>(marker));
  out.digest(hash);
  return std::move(out).take();
}

std::optional<CachedFacts> unpack_facts(std::string_view bytes) {
  core::PackedReader in(bytes);
  if (!in.tag(kPackedTag)) return std::nullopt;
  CachedFacts f;
  auto imports = in.count();
  if (!imports) return std::nullopt;
  f.imports.reserve(*imports);
  for (uint64_t i = 0; i < *imports; ++i) {
    RawImport im;
    auto spec = in.bytes();
    if (!spec) return std::nullopt;
    im.specifier = std::move(*spec);
    auto used = in.number(UINT16_MAX);
    // The upper bound is the last index, 4, which keeps the cast below within the named kinds.
    auto kind = in.number(kKindNames.size() - 1);
    auto line = in.number(UINT32_MAX);
    if (!used || !kind || !line) return std::nullopt;
    im.used_symbols = static_cast<uint16_t>(*used);
    im.kind = static_cast<ImportKind>(*kind);
    im.line = static_cast<uint32_t>(*line);
    f.imports.push_back(std::move(im));
  }
  auto mods = in.count();
  if (!mods) return std::nullopt;
  f.mods.reserve(*mods);
  for (uint64_t i = 0; i < *mods; ++i) {
    auto m = in.bytes();
    if (!m) return std::nullopt;
    f.mods.push_back(std::move(*m));
  }
  auto nonliteral = in.number(UINT32_MAX);
  auto loc = in.number(UINT32_MAX);
  auto marker = in.number(static_cast<uint8_t>(extract::TestMarker::Present));
  // done is asked last, after the digest has been taken, so a record with bytes left over fails
  // too.
  if (!nonliteral || !loc || !marker || !in.digest(f.hash) || !in.done()) return std::nullopt;
  f.nonliteral = static_cast<uint32_t>(*nonliteral);
  f.loc = static_cast<uint32_t>(*loc);
  f.test_marker = static_cast<extract::TestMarker>(*marker);
  return f;
}

std::optional<CachedFacts> parse_facts_json(std::string_view text) {
  FactsReader reader;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
  // An object with no members parses without error, so a successful parse is not enough;
  // complete() asks for all five.
  if (!ok || !reader.complete()) return std::nullopt;
  return std::move(reader.facts);
}

// Reads a decimal integer with an optional sign over the full range of __int128. Empty text, a
// sign alone, any other character and a value out of range give nullopt.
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
  // v * 10 + digit stays within limit; the test needs no 128-bit division.
  const unsigned __int128 tenth = limit / 10;
  // 2^127 ends in 8, so last is 8 for negative input and 7 for positive. Once v equals tenth, only
  // a digit up to last still fits, and testing before the multiplication keeps v from ever passing
  // limit.
  const unsigned last = static_cast<unsigned>(limit % 10);
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (v > tenth || (v == tenth && digit > last)) return std::nullopt;
    v = v * 10 + digit;
  }
  // The magnitude 2^127 has no positive counterpart in __int128, so the minimum is returned
  // directly instead of by negation.
  if (negative) return v == (static_cast<unsigned __int128>(1) << 127) ? std::numeric_limits<__int128>::min()
                                                                         : -static_cast<__int128>(v);
  return static_cast<__int128>(v);
}

// Gives back whatever could be read. The map is empty if the statement cannot be prepared, a row
// that does not decode is passed over, and a step that fails ends the loop but keeps the rows read
// before it.
extract::CachedFactsMap load_file_facts(Connection& c) {
  extract::CachedFactsMap out;
  auto st = c.prepare("SELECT path, mtime_ns, size, packed, facts, extraction FROM file_facts");
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    auto path = st->text(0);
    auto mtime = st->text(1);
    auto size = st->integer(2);
    if (!path || !mtime || !size) continue;
    auto ns = parse_mtime_text(*mtime);
    // The stamp holds an unsigned 64-bit time, which is narrower than what the text parser allows,
    // so a negative or larger value drops the row.
    if (!ns || *ns < 0 || *ns > static_cast<__int128>(UINT64_MAX)) continue;
    // The packed form when it reads back whole; else the JSON form, which a
    // row written by an older program holds alone.
    std::optional<CachedFacts> parsed;
    if (auto packed = st->blob_view(3)) parsed = unpack_facts(*packed);
    if (parsed) {
      auto version = st->opt_integer(5);
      // Asks in order whether the column could be read, whether it is non-null and whether it lies
      // in 1 to UINT32_MAX. Otherwise the facts get version 0.
      bool named = version && *version && **version > 0 && **version <= UINT32_MAX;
      parsed->extraction = named ? static_cast<uint32_t>(**version) : 0;
    } else {
      // The JSON form alone lacks facts that the packed form carries (a Rust
      // file's test marker): whatever version the row names, it is older.
      auto facts = st->text_view(4);
      if (!facts) continue;
      parsed = parse_facts_json(*facts);
      if (!parsed) continue;
      parsed->extraction = 0;
    }
    extract::FileStamp stamp{static_cast<uint64_t>(*ns), static_cast<uint64_t>(*size)};
    out.insert_or_assign(std::move(*path), std::make_pair(stamp, std::move(*parsed)));
  }
  return out;
}

void save_file_facts(Connection& c, const std::vector<extract::FactsRow>& rows) {
  if (!c.exec("BEGIN DEFERRED")) return;
  // The packed form alone: the JSON text, four times its size, made every load
  // read through it to reach the packed column behind it. A program that knows
  // only the JSON form finds no facts in the empty text and parses the file.
  auto st = c.prepare(
      "INSERT INTO file_facts(path, mtime_ns, size, content_hash, loc, facts, packed, extraction) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8) "
      "ON CONFLICT(path) DO UPDATE SET mtime_ns=excluded.mtime_ns, size=excluded.size, "
      "content_hash=excluded.content_hash, loc=excluded.loc, facts=excluded.facts, packed=excluded.packed, "
      "extraction=excluded.extraction");
  if (st) {
    for (const extract::FactsRow& r : rows) {
      // SQLite takes new bindings on a statement that has run only after a reset.
      st->reset();
      std::string packed = packed_facts(r.imports, r.mods, r.nonliteral, r.loc, r.hash, r.test_marker);
      // The time goes in as decimal text because an unsigned 64-bit value can exceed SQLite's
      // signed integers; parse_mtime_text reads it back. The chain stops at the first bind that
      // fails, and that row is then left out while the others go on.
      bool bound = st->bind(1, std::string_view(r.path)) && st->bind(2, std::string_view(std::to_string(r.stamp.mtime))) &&
                   st->bind(3, static_cast<int64_t>(r.stamp.size)) && st->bind_blob(4, core::digest_bytes(r.hash)) &&
                   st->bind(5, static_cast<int64_t>(r.loc)) && st->bind(6, std::string_view("")) &&
                   st->bind_blob(7, packed) && st->bind(8, static_cast<int64_t>(r.extraction));
      if (bound) (void)st->run();
    }
  }
  // Releases the statement before COMMIT, which SQLite refuses while a write is still in progress.
  st = {};
  // A failed COMMIT can leave the transaction open, so it is rolled back to free the connection
  // for later work.
  if (!c.exec("COMMIT")) (void)c.exec("ROLLBACK");
}

}  // namespace gw::store
