// The diverged operation: function shapes paired by similarity, then decision counts compared.
#include "gw/engine/compare/divergence.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "gw/core/paths.h"
#include "gw/core/tree_file.h"
#include "gw/extract/shape.h"

namespace gw::engine {

namespace {

// Functions below this many tokens are too small to call copies.
constexpr size_t kMinTokens = 50;
// A file with a longer line is taken as minified or generated.
constexpr size_t kMaxLineBytes = 1000;
// Sizes closer than this ratio are compared...
constexpr double kMinSizeRatio = 0.75;
// ...and reported from this similarity on.
constexpr double kMinSimilarity = 0.8;

struct ShapeEntry {
  std::string_view path;  // interned in the analysis
  extract::FunctionShape shape;
  std::vector<uint64_t> shingles;

  uint32_t size() const { return static_cast<uint32_t>(shape.tokens.size()); }
  uint32_t decisions() const { return shape.branches + shape.null_checks; }
};

bool looks_minified(std::string_view path, std::string_view bytes) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.find(".min.") != std::string_view::npos || name.ends_with(".bundle.js")) return true;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (end - start > kMaxLineBytes) return true;
    start = end + 1;
  }
  return false;
}

// The shapes of one file worth comparing, in walk order.
std::vector<ShapeEntry> extract_function_shapes(const std::filesystem::path& root, std::string_view path) {
  std::vector<ShapeEntry> out;
  if (core::is_test_path(path)) return out;
  auto bytes = core::read_file_in_tree(root, path);
  if (!bytes || looks_minified(path, *bytes)) return out;
  std::optional<std::vector<extract::FunctionShape>> shapes = extract::function_shapes(path, *bytes);
  if (!shapes) return out;
  for (extract::FunctionShape& shape : *shapes) {
    if (shape.tokens.size() < kMinTokens || shape.name.empty()) continue;
    std::vector<uint64_t> shingles = extract::shingle_set(shape.tokens);
    out.push_back({path, std::move(shape), std::move(shingles)});
  }
  return out;
}

PairSide side_of(const ShapeEntry& e) {
  return {std::string(e.path), e.shape.name, e.shape.line, e.size(), e.shape.branches, e.shape.null_checks};
}

// Sizes ascend with the index: once the ratio falls below the bound it stays below.
bool within_size(const ShapeEntry& x, const ShapeEntry& y) {
  return static_cast<double>(x.size()) / static_cast<double>(y.size()) >= kMinSizeRatio;
}

// Two shingle sets whose similarity reaches the bound share at least that
// share of each set; their smallest common value then lies among the
// first |S| - overlap + 1 values of each ascending set. The overlap asked for
// here is a little below the exact one, so that no pair is ever missed.
size_t prefix_length(size_t shingles) {
  size_t overlap = static_cast<size_t>(std::floor((kMinSimilarity - 0.01) * static_cast<double>(shingles)));
  return std::min(shingles, shingles - overlap + 1);
}

// For each shingle value, the entries that hold it among the first values of
// their set, in entry order: the only entries that can be similar enough.
class PrefixIndex {
 public:
  explicit PrefixIndex(const std::vector<ShapeEntry>& entries) {
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const std::vector<uint64_t>& s = entries[i].shingles;
      for (size_t k = 0; k < prefix_length(s.size()); ++k) lists_[s[k]].push_back(i);
    }
  }

  /// The entries after `i` that share a prefix value with it, ascending.
  void candidates(const std::vector<ShapeEntry>& entries, uint32_t i, std::vector<uint32_t>& out) const {
    out.clear();
    const std::vector<uint64_t>& s = entries[i].shingles;
    for (size_t k = 0; k < prefix_length(s.size()); ++k) {
      const std::vector<uint32_t>& list = lists_.at(s[k]);
      for (auto it = std::upper_bound(list.begin(), list.end(), i); it != list.end(); ++it) {
        if (!within_size(entries[i], entries[*it])) break;
        out.push_back(*it);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  std::unordered_map<uint64_t, std::vector<uint32_t>> lists_;
};

// The pair of entries i < j when they are one; the tests in the order of the
// window search, which only asks the candidates the prefix index gives.
void compare_shape_pair(const ShapeEntry& x, const ShapeEntry& y, std::vector<DivergencePair>& out) {
  if (x.path == y.path && x.shape.line == y.shape.line) return;
  bool guards = x.shape.null_checks != y.shape.null_checks;
  bool branches = x.shape.branches != y.shape.branches;
  if (!guards && !branches) return;
  double same = extract::shingle_similarity(x.shingles, y.shingles);
  if (same < kMinSimilarity) return;
  DivergencePair pair;
  if (guards) pair.differs.push_back(InnerDecision::Guards);
  if (branches) pair.differs.push_back(InnerDecision::Branches);
  bool y_more = x.decisions() < y.decisions();
  pair.more = side_of(y_more ? y : x);
  pair.less = side_of(y_more ? x : y);
  pair.same = same;
  out.push_back(std::move(pair));
}

}  // namespace

std::string_view inner_decision_text(InnerDecision d) { return d == InnerDecision::Guards ? "guards" : "branches"; }

DivergenceReport diverged(const look::RepoAnalysis& analysis) {
  DivergenceReport report;
  const core::Interner& files = analysis.extraction.files;
  report.parsed_files = files.length();

  std::vector<std::vector<ShapeEntry>> per_file(files.length());
  tbb::parallel_for(size_t{0}, per_file.size(), [&](size_t i) {
    per_file[i] = extract_function_shapes(analysis.root, files.text(static_cast<core::FileId>(i)));
  });
  std::vector<ShapeEntry> entries;
  for (std::vector<ShapeEntry>& shapes : per_file) {
    for (ShapeEntry& e : shapes) entries.push_back(std::move(e));
  }
  per_file.clear();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ShapeEntry& x, const ShapeEntry& y) { return x.size() < y.size(); });
  report.compared = entries.size();

  // Pairs per outer index, gathered in index order; the windows of the
  // largest entries are the longest, so the range is cut finely. Within the
  // window only the entries that share a prefix value can be similar enough.
  PrefixIndex index(entries);
  std::vector<std::vector<DivergencePair>> per_entry(entries.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, entries.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
    std::vector<uint32_t> candidates;
    for (size_t i = r.begin(); i != r.end(); ++i) {
      index.candidates(entries, static_cast<uint32_t>(i), candidates);
      for (uint32_t j : candidates) compare_shape_pair(entries[i], entries[j], per_entry[i]);
    }
  });
  for (std::vector<DivergencePair>& pairs : per_entry) {
    for (DivergencePair& p : pairs) report.found.push_back(std::move(p));
  }
  std::stable_sort(report.found.begin(), report.found.end(), [](const DivergencePair& x, const DivergencePair& y) {
    if (x.same > y.same) return true;
    if (y.same > x.same) return false;
    if (x.less.path != y.less.path) return x.less.path < y.less.path;
    return x.less.line < y.less.line;
  });
  return report;
}

void encode_diverged_item(nlohmann::json& pair, std::string_view key, const PairSide& side) {
  nlohmann::json item = nlohmann::json::object();
  item["path"] = side.path;
  item["name"] = side.name;
  item["line"] = side.line;
  item["size"] = side.size;
  item["branches"] = side.branches;
  item["guards"] = side.guards;
  pair[std::string(key)] = std::move(item);
}

nlohmann::json encode_diverged_report(const DivergenceReport& report) {
  using nlohmann::json;
  json found = json::array();
  for (const DivergencePair& p : report.found) {
    json pair = json::object();
    json differs = json::array();
    for (InnerDecision d : p.differs) differs.push_back(inner_decision_text(d));
    pair["differs"] = std::move(differs);
    encode_diverged_item(pair, "more", p.more);
    encode_diverged_item(pair, "less", p.less);
    pair["same"] = std::isfinite(p.same) ? json(p.same) : json(nullptr);
    found.push_back(std::move(pair));
  }
  json out = json::object();
  out["found"] = std::move(found);
  out["compared"] = report.compared;
  out["parsed_files"] = report.parsed_files;
  return out;
}

}  // namespace gw::engine
