// Redacts texts of 1/4, 1 and 4 times the given size (4 MiB by default) of
// several shapes and prints the median milliseconds per MiB of each: a scan
// that rereads (a backtracking pattern, a search restarted at each opening)
// shows as a figure that grows with the size.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "gw/ledger/secrets.h"

namespace {

std::string repeated(std::string_view piece, size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4;
  const std::vector<std::pair<std::string_view, std::string_view>> shapes = {
      {"prose", "Basic idea: the bearer of news reads src/app.ts and writes a summary. "},
      {"command lines", "curl -H \"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.c2ln\" https://a/?token=x1 "},
      {"unclosed quotes", "password=\"a "},
      {"chained pairs", "token=a="},
      {"schemes", "bearer basic authorization: "},
      {"one long run", "a"},
      {"authorities", "s://u:p@h@h@"},
      {"json members", "{\"password\": \"x1\", \"user\": \"ann\", \"n\": 12} "},
      {"escaped json", "{\\\"token\\\": \\\"a1\\\", \\\"path\\\": \\\"src/a.ts\\\"} "},
      {"spaced pairs", "a = b; token = c; note: d; "},
      {"colon keys", "a: b: c: "},
      {"unclosed levels", "password: \"a password: \\\"b password: \\\\\\\"c "},
      {"user flags", "curl -u ann:pw --user -u "},
  };
  for (const auto& [name, piece] : shapes) {
    std::string line = fmt::format("{:>16}:", name);
    for (size_t size : {mib << 18, mib << 20, mib << 22}) {
      const std::string text = repeated(piece, size);
      std::vector<double> ms;
      size_t out = 0;
      for (int round = 0; round < 5; ++round) {
        ms.push_back(gw::bench::millis([&] { out += gw::ledger::redact_credentials(text).size(); }));
      }
      if (out == 0) return 1;
      line += fmt::format("  {:6.2f} ms/MiB at {:>5.2f} MiB", gw::bench::median(ms) / (size / 1048576.0), size / 1048576.0);
    }
    fmt::print("{}\n", line);
  }
  return 0;
}
