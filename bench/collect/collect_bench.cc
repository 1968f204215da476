// Takes in one gzip export of generated agent runs (10,000 spans by default)
// into a fresh project database, several times, and prints the median time
// of ingest_traces: gunzip, decoding, opening, the known paths, HEAD, and
// the one transaction to its COMMIT; beside it the share of gunzip and
// decoding alone. Then the same body again, every span skipped.
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "bench/trace_exports.h"
#include "gw/history/test_repo.h"
#include "gw/ledger/collect.h"
#include "gw/ledger/inflate.h"
#include "gw/store/db.h"

namespace {

using gw::bench::median;
using gw::bench::millis;

std::string gzip(const std::string& raw) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, raw.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A committed project whose facts cache knows a file for every word.
void known_files(gw::history::testing::TestRepo& repo, const std::vector<std::string>& words) {
  repo.write("src/index.ts", "export const x = 1;\n");
  repo.commit("first");
  auto db = gw::store::open_ledger(repo.dir());
  if (!db || !db->exec("BEGIN")) std::abort();
  auto st = db->prepare(
      "INSERT OR IGNORE INTO file_facts(path, mtime_ns, size, content_hash, loc, facts) "
      "VALUES (?1, '0', 0, x'00', 0, '{}')");
  if (!st) std::abort();
  for (const std::string& w : words) {
    if (!st->bind(1, std::string_view("src/" + w + ".ts")) || !st->run()) std::abort();
    st->reset();
  }
  if (!db->exec("COMMIT")) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t wanted = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
  gw::history::testing::isolate_git_config();
  gw::bench::Runs runs(2025);
  std::string raw;
  while (runs.spans() < wanted) raw += runs.next_export();
  const std::string body = gzip(raw);
  fmt::print("body: {} spans, {:.1f} MiB gzip, {:.1f} MiB of exports\n", runs.spans(), body.size() / 1048576.0,
             raw.size() / 1048576.0);

  std::vector<double> decoding, first, again;
  gw::ledger::IngestCounts counts, repeated;
  for (int round = 0; round < 7; ++round) {
    decoding.push_back(millis([&] {
      auto r = gw::ledger::gunzip(body);
      if (!r || gw::ledger::decode_trace_export(*r).spans.size() != runs.spans()) std::abort();
    }));
    gw::history::testing::TestRepo repo;
    known_files(repo, runs.words());
    first.push_back(millis([&] {
      auto r = gw::ledger::ingest_traces(repo.dir(), body, "gzip");
      if (!r) std::abort();
      counts = *r;
    }));
    again.push_back(millis([&] {
      auto r = gw::ledger::ingest_traces(repo.dir(), body, "gzip");
      if (!r) std::abort();
      repeated = *r;
    }));
  }
  fmt::print("gunzip and decoding alone: median {:.1f} ms\n", median(decoding));
  fmt::print("intake: runs {} spans {} touched {}; median {:.1f} ms\n", counts.runs, counts.spans, counts.touched,
             median(first));
  fmt::print("again:  skipped {}; median {:.1f} ms\n", repeated.skipped, median(again));
  return counts.spans == runs.spans() && repeated.skipped == runs.spans() ? 0 : 1;
}
