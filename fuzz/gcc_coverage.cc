// Coverage for libFuzzer from code built by g++ with
// -fsanitize-coverage=trace-pc: each call marks the edge from the previous
// block to this one in a table of 8-bit counters that libFuzzer reads as its
// own. libFuzzer takes g++'s integer comparison hooks (trace-cmp) as they
// are; g++ also reports floating-point comparisons, which libFuzzer has no use
// for. This file itself is built without coverage.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

namespace {

constexpr size_t kEdges = size_t{1} << 16;
alignas(64) uint8_t counters[kEdges];
thread_local uintptr_t previous = 0;

struct Registration {
  Registration() { __sanitizer_cov_8bit_counters_init(counters, counters + kEdges); }
} registration;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  const uintptr_t here = ((pc ^ (pc >> 15)) * 0x9E3779B97F4A7C15ull) >> 48;
  counters[(here ^ previous) & (kEdges - 1)]++;
  previous = here >> 1;
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
