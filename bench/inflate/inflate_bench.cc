// Inflates one gzip body of generated trace exports (32 MiB compressed by
// default, as large as the trace intake accepts) with our decoder and with
// zlib, several times each, and prints the medians; then decodes the spans.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "bench/trace_exports.h"
#include "gw/ledger/inflate.h"
#include "gw/ledger/wire.h"

using gw::bench::median;
using gw::bench::millis;
using gw::bench::Runs;

int main(int argc, char** argv) {
  const size_t target = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 32) << 20;

  // Exports written one after another into one gzip stream until it is as
  // large as wanted (concatenated exports are one valid export).
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string body(target + (1 << 20), '\0');
  std::string raw;
  Runs runs(2025);
  z.next_out = reinterpret_cast<Bytef*>(body.data());
  z.avail_out = static_cast<uInt>(body.size());
  while (z.total_out < target - (64 << 10) && raw.size() < gw::ledger::kMaxInflated - (16 << 20)) {
    const std::string e = runs.next_export();
    raw += e;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data()));
    z.avail_in = static_cast<uInt>(e.size());
    deflate(&z, Z_NO_FLUSH);
  }
  deflate(&z, Z_FINISH);
  body.resize(z.total_out);
  deflateEnd(&z);
  fmt::print("body: {:.1f} MiB gzip, {:.1f} MiB of exports\n", body.size() / 1048576.0, raw.size() / 1048576.0);

  std::vector<double> ours, theirs;
  for (int run = 0; run < 7; ++run) {
    std::string out;
    ours.push_back(millis([&] {
      auto r = gw::ledger::gunzip(body);
      if (!r) std::abort();
      out = std::move(*r);
    }));
    if (out != raw) {
      fmt::print("gunzip: output differs\n");
      return 1;
    }
    std::string zout;
    theirs.push_back(millis([&] {
      zout.resize_and_overwrite(raw.size(), [](char*, size_t n) { return n; });
      z_stream d{};
      inflateInit2(&d, 31);
      d.next_in = reinterpret_cast<Bytef*>(body.data());
      d.avail_in = static_cast<uInt>(body.size());
      d.next_out = reinterpret_cast<Bytef*>(zout.data());
      d.avail_out = static_cast<uInt>(zout.size());
      if (inflate(&d, Z_FINISH) != Z_STREAM_END) std::abort();
      inflateEnd(&d);
    }));
    if (zout != raw) {
      fmt::print("zlib: output differs\n");
      return 1;
    }
  }
  const double a = median(ours), b = median(theirs);
  fmt::print("gunzip: median {:.1f} ms ({:.0f} MiB/s out)\n", a, raw.size() / 1048576.0 / (a / 1000));
  fmt::print("zlib:   median {:.1f} ms ({:.0f} MiB/s out)\n", b, raw.size() / 1048576.0 / (b / 1000));
  fmt::print("ratio:  {:.2f} (gunzip / zlib)\n", a / b);

  std::vector<double> decode;
  size_t spans = 0;
  for (int run = 0; run < 3; ++run) decode.push_back(millis([&] { spans = gw::ledger::decode_trace_export(raw).spans.size(); }));
  fmt::print("decode: {} spans, median {:.1f} ms\n", spans, median(decode));
  return 0;
}
