// Test driver for the trace intake and the symbol history, standing in for the
// HTTP route that will call them:
//   gw-collect-driver collect ROOT BODY-FILE [ENCODING]   prints the answer
//     envelope; exit 0 when it is ok, else 1
//   gw-collect-driver history ROOT SYMBOL [PATH]          prints the states of
//     SYMBOL with their runs as JSON (run fields null when absent); exit 2 on
//     a store error
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gw/core/envelope.h"
#include "gw/core/fs.h"
#include "gw/ledger/collect.h"
#include "gw/store/symbol_history.h"

namespace {

template <typename T>
nlohmann::json or_null(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

int collect(const char* root, const char* body_file, const char* encoding) {
  auto body = gw::core::read_regular_file(body_file);
  if (!body) {
    std::fprintf(stderr, "cannot read %s\n", body_file);
    return 2;
  }
  const gw::core::Envelope answer = gw::ledger::collect_op(root, *body, encoding);
  std::printf("%s\n", gw::core::envelope_json_compact(answer).c_str());
  return answer.ok ? 0 : 1;
}

int history(const char* root, const char* symbol, std::optional<std::string> path) {
  auto db = gw::store::open_ledger(root);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().text().c_str());
    return 2;
  }
  auto h = gw::store::symbol_history(*db, symbol, path, 50);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().text().c_str());
    return 2;
  }
  nlohmann::json entries = nlohmann::json::array();
  for (const gw::store::LedgerEntry& e : h->entries) {
    entries.push_back({{"path", e.path},
                       {"change", e.change},
                       {"exported", e.exported},
                       {"guarded", e.guarded},
                       {"impact", e.impact},
                       {"commit_sha", or_null(e.commit_sha)},
                       {"ts_ns", e.ts_ns},
                       {"how", e.how},
                       {"agent", or_null(e.agent)},
                       {"model", or_null(e.model)},
                       {"verdict", or_null(e.verdict)},
                       {"in_tokens", or_null(e.in_tokens)},
                       {"out_tokens", or_null(e.out_tokens)},
                       {"run_id", or_null(e.run_id)},
                       {"moments", e.moments}});
  }
  nlohmann::json out = {{"symbol", h->symbol}, {"path", h->path}, {"entries", entries}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "collect" && (argc == 4 || argc == 5)) return collect(argv[2], argv[3], argc == 5 ? argv[4] : "");
  if (mode == "history" && (argc == 4 || argc == 5)) {
    return history(argv[2], argv[3], argc == 5 ? std::optional<std::string>(argv[4]) : std::nullopt);
  }
  std::fprintf(stderr,
               "usage: gw-collect-driver collect ROOT BODY-FILE [ENCODING]\n"
               "       gw-collect-driver history ROOT SYMBOL [PATH]\n");
  return 2;
}
