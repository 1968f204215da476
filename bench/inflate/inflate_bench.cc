// Inflates one gzip body of generated trace exports (32 MiB compressed by
// default, as large as the trace intake accepts) with our decoder and with
// zlib, several times each, and prints the medians; then decodes the spans.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gw/ledger/inflate.h"
#include "gw/ledger/wire.h"
#include "gw/ledger/wire_testing.h"

namespace {

using namespace gw::ledger::testing;

// One export of an agent run as an exporter sends it: random ids, GenAI
// attribute keys, prompts and tool arguments made of words, token counts.
class Runs {
 public:
  explicit Runs(uint32_t seed) : rng_(seed) {
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      for (int n = 2 + static_cast<int>(rng_() % 8); n > 0; --n) w += static_cast<char>('a' + rng_() % 26);
      words_.push_back(w);
    }
  }

  std::string next_export() {
    const std::string trace = bytes(16);
    const std::string agent = bytes(8);
    Pb scope = Pb().msg(1, Pb().bytes(1, "agent-sdk").bytes(2, "1.4.0"));
    uint64_t t = 1735787045000000000 + (rng_() % 1000000) * 1000000;
    scope.msg(2, span_of(trace, agent, "", "invoke_agent coder", t, t + 90000000000,
                         {key_value("gen_ai.operation.name", any_string("invoke_agent")),
                          key_value("gen_ai.conversation.id", any_string(sentence(1)))}));
    for (int i = 0, n = 3 + static_cast<int>(rng_() % 8); i < n; ++i) {
      const bool tool = i % 2 == 1;
      t += 1000000 + rng_() % 5000000000;
      Pb s = span_of(trace, bytes(8), agent, tool ? "execute_tool edit_file" : "chat claude-sonnet-4", t,
                     t + rng_() % 3000000000, {});
      if (tool) {
        s.msg(9, key_value("gen_ai.tool.name", any_string("edit_file")));
        s.msg(9, key_value("gen_ai.tool.call.arguments",
                           any_string("{\"path\":\"src/" + word() + "/" + word() + ".ts\",\"text\":\"" + sentence(40) + "\"}")));
        s.msg(9, key_value("tool.paths", any_array({any_string("src/" + word() + ".ts"), any_string("test/" + word() + ".ts")})));
      } else {
        s.msg(9, key_value("gen_ai.request.model", any_string("claude-sonnet-4")));
        s.msg(9, key_value("gen_ai.usage.input_tokens", any_int(static_cast<int64_t>(rng_() % 200000))));
        s.msg(9, key_value("gen_ai.usage.output_tokens", any_int(static_cast<int64_t>(rng_() % 8000))));
        s.msg(9, key_value("gen_ai.request.temperature", any_double(0.25 * static_cast<double>(rng_() % 5))));
        s.msg(11, event("gen_ai.user.message", {key_value("content", any_string(sentence(60)))}));
        s.msg(11, event("gen_ai.choice", {key_value("index", any_int(0)), key_value("message", any_string(sentence(120)))}));
      }
      scope.msg(2, s);
    }
    Pb resource = Pb()
                      .msg(1, key_value("service.name", any_string("agent-cli")))
                      .msg(1, key_value("gen_ai.agent.name", any_string("coder")))
                      .msg(1, key_value("host.name", any_string("dev-" + word())));
    return Pb().msg(1, Pb().msg(1, resource).msg(2, scope)).str();
  }

 private:
  Pb span_of(const std::string& trace, const std::string& id, const std::string& parent, const std::string& name,
             uint64_t start, uint64_t end, std::initializer_list<Pb> attributes) {
    Pb s = Pb().bytes(1, trace).bytes(2, id);
    if (!parent.empty()) s.bytes(4, parent);
    s.bytes(5, name).varint(6, 1).fixed64(7, start).fixed64(8, end);
    for (const Pb& kv : attributes) s.msg(9, kv);
    return s;
  }
  std::string bytes(size_t n) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng_());
    return b;
  }
  const std::string& word() { return words_[rng_() % words_.size()]; }
  std::string sentence(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + word();
    return s;
  }

  std::mt19937 rng_;
  std::vector<std::string> words_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename Fn>
double millis(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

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
  for (int run = 0; run < 3; ++run) decode.push_back(millis([&] { spans = gw::ledger::decode_trace_export(raw).size(); }));
  fmt::print("decode: {} spans, median {:.1f} ms\n", spans, median(decode));
  return 0;
}
