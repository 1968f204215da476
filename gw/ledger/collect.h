// The trace intake: one OTLP trace export, as an agent tool's exporter posts
// it, recorded in the ledger tables as one run per trace, one moment per span
// and the repository files that tool spans name. The body is decoded whole
// before the database is touched, and the export is written in one immediate
// transaction: either every new span of it is recorded or none is. Sending
// the same export again records nothing, since a moment is unique per run
// and span id and a span already recorded changes nothing else.
//
// A body that does not decode as protobuf is refused whole, and nothing of it
// is stored. Secrets never reach the database: the decoder redacts them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gw/core/envelope.h"
#include "gw/core/error.h"
#include "gw/ledger/wire.h"

namespace gw::ledger {

/// The class of a span, stored in `moment`.`kind`.
enum class MomentKind : uint8_t { Agent, Chat, Tool, Permission, Other };

/// "agent", "chat", "tool", "permission", "other".
std::string_view moment_kind_text(MomentKind kind);

/// What one intake recorded.
struct IngestCounts {
  uint64_t runs = 0;     // distinct runs the export's spans belong to, old or new
  uint64_t skipped = 0;  // spans whose moment existed already
  uint64_t spans = 0;    // moments inserted
  uint64_t touched = 0;  // touch rows inserted
  bool operator==(const IngestCounts&) const = default;
};

/// Hashes texts and views alike, so a set of texts is searched by view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

/// Paths of the project's files as the facts cache knows them.
using KnownPaths = std::unordered_set<std::string, TextHash, std::equal_to<>>;

/// Records one export at `root`. `encoding` is the request's Content-Encoding
/// with surrounding white space removed: empty or "identity" takes the body
/// as it is, "gzip" (any case) unpacks it, anything else is refused with
/// "unknown encoding: {}"; a body that does not decode is refused with its
/// wire fault (wire_fault_text). Every failure of its own is of kind Parse; a
/// database that cannot be opened is reported as the store reports it.
core::Result<IngestCounts> ingest_traces(const std::filesystem::path& root, std::string_view body,
                                         std::string_view encoding);

/// The answer of op "collect": data {"runs","skipped","spans","touched"} on
/// success; on failure the error's display text in the current language.
core::Envelope collect_op(const std::filesystem::path& root, std::string_view body, std::string_view encoding);

/// The class by the span's name (GenAI operation names, ASCII case ignored)
/// and, for tools, its own "gen_ai.tool.name" attribute.
MomentKind classify_span(const SpanRecord& span);

/// The span's own attribute `key` (else `fallback` when `key` is absent) read
/// as a signed decimal integer ("+7", "-5"); anything else, an overflow or
/// an absent key counts 0.
int64_t attr_count(const AttributeMap& attributes, std::string_view key, std::string_view fallback);

/// The span attribute `key`, else the resource attribute `key`, else none.
/// An empty text is a text.
std::optional<std::string> span_text(const SpanRecord& span, std::string_view key);

/// The known paths the span's attribute values, then its resource's, name:
/// words cut at Unicode white space and 17 punctuation characters, holding
/// "/" and at least 3 bytes long, without trailing ".,)" and one leading
/// "./", matched whole or by their longest known suffix after a "/". In the
/// order found, each once.
std::vector<std::string> touched_paths(const SpanRecord& span, const KnownPaths& known);

}  // namespace gw::ledger
