// What a fuzz target gives the replaying driver (replay_main.cc) besides
// LLVMFuzzerTestOneInput. libFuzzer builds ignore these.
#pragma once

#include <random>
#include <span>
#include <string>
#include <string_view>

namespace gw::fuzz {

/// Pieces that make a mutation likely to reach deep into the decoder.
std::span<const std::string_view> tokens();

/// A body built around `body` that the decoder reads further into (a
/// wrapper, deep nesting, ...).
std::string reshape(std::string body, std::mt19937_64& rng);

/// The body to start from when no corpus is given.
std::string first_body();

}  // namespace gw::fuzz
