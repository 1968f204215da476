// Generated OTLP trace exports for the benchmarks: agent runs as an exporter
// sends them, with random ids, GenAI attribute keys, prompts and tool
// arguments made of words, and token counts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "gw/ledger/wire_testing.h"

namespace gw::bench {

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
    ++spans_;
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
      ++spans_;
    }
    Pb resource = Pb()
                      .msg(1, key_value("service.name", any_string("agent-cli")))
                      .msg(1, key_value("gen_ai.agent.name", any_string("coder")))
                      .msg(1, key_value("host.name", any_string("dev-" + word())));
    return Pb().msg(1, Pb().msg(1, resource).msg(2, scope)).str();
  }

  /// Spans made so far.
  size_t spans() const { return spans_; }
  /// The words texts are made of; tool spans name "src/<word>.ts" among others.
  const std::vector<std::string>& words() const { return words_; }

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
  size_t spans_ = 0;
};

}  // namespace gw::bench
