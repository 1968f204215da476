// Drives LLVMFuzzerTestOneInput without libFuzzer: every corpus file once, then
// random and mutated bodies until the time is up. The target supplies its
// tokens and its reshaping (replay.h).
//   gw-fuzz-<name> [--seconds N] [--seed S] [file or folder ...]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gw/core/fs.h"
#include "replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The target's return value is dropped, so a target reports a broken rule by ending the process. A
// body that comes back from this call counts as passed.
void run(const std::string& body) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

// Takes the body by value, so the corpus entry it came from stays as it was. One to four steps run
// in a row, each working on what the step before left.
std::string mutate(std::string body, std::mt19937_64& rng) {
  // An index below n, or 0 when n is 0, which keeps the modulo from dividing by zero. Index 0 is
  // still no valid byte of an empty body, hence the separate empty checks below.
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!body.empty()) body[pick(body.size())] = static_cast<char>(rng());
        break;
      case 1: {  // insert a token
        const auto tokens = gw::fuzz::tokens();
        // The + 1 lets the token also land after the last byte, and makes an empty body a valid
        // place to insert.
        if (!tokens.empty()) body.insert(pick(body.size() + 1), tokens[pick(tokens.size())]);
        break;
      }
      case 2: {  // delete a range
        if (body.empty()) break;
        size_t at = pick(body.size());
        // The length is at least 1 and ends at the body's end at the latest: with 10 bytes and at
        // = 7, pick(3) gives 0 to 2, so 1 to 3 bytes go.
        body.erase(at, 1 + pick(body.size() - at));
        break;
      }
      case 3: {  // repeat a range
        if (body.empty()) break;
        size_t at = pick(body.size());
        // The piece is copied out before the insert moves the bytes. The cap of 32 limits how much
        // one step can add.
        std::string piece = body.substr(at, 1 + pick(std::min<size_t>(body.size() - at, 32)));
        body.insert(pick(body.size() + 1), piece);
        break;
      }
      case 4:  // the target's own reshaping
        body = gw::fuzz::reshape(std::move(body), rng);
        break;
      default:  // random bytes
        // Adds 0 to 7 bytes, each at a place of its own.
        for (size_t n = pick(8); n > 0; --n) body.insert(pick(body.size() + 1), 1, static_cast<char>(rng()));
    }
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  uint64_t seed = std::random_device{}();
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        // Only files directly in the folder are taken, not those in subfolders. One that cannot be
        // read stands in as an empty body instead of ending the run.
        if (entry.is_regular_file()) corpus.push_back(gw::core::read_regular_file(entry.path()).value_or(""));
      }
    } else {
      corpus.push_back(gw::core::read_regular_file(arg).value_or(""));
    }
  }
  // The corpus must not be empty from here on: the loop below takes a random number modulo its
  // size.
  if (corpus.empty()) corpus.push_back(gw::fuzz::first_body());
  for (const std::string& body : corpus) run(body);

  std::mt19937_64 rng(seed);
  // The clock starts after the corpus has been replayed, so the time given covers the random
  // bodies alone.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint64_t runs = corpus.size();
  while (std::chrono::steady_clock::now() < end) {
    // The clock is read once per 256 bodies, so a started batch is finished even past the end.
    // With --seconds 0 no batch starts and only the corpus runs.
    for (int batch = 0; batch < 256; ++batch, ++runs) {
      // About one body in sixteen is pure noise of 0 to 63 bytes; the others are mutated corpus
      // entries.
      if (rng() % 16 == 0) {
        std::string noise(rng() % 64, '\0');
        for (char& c : noise) c = static_cast<char>(rng());
        run(noise);
      } else {
        run(mutate(corpus[rng() % corpus.size()], rng));
      }
    }
  }
  std::printf("%s: %llu bodies, seed %llu, no fault\n", std::filesystem::path(argv[0]).filename().c_str(),
              static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(seed));
  return 0;
}
