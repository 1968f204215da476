/*
 * Asks the user for a folder by running a dialog program and reading what it prints, and can wrap
 * such a pick so that it runs on its own thread while the caller waits.
 */
#include "gw/serve/folder_picker.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "gw/core/paths.h"
#include "gw/core/process.h"
#include "gw/core/white_space.h"

namespace gw::serve {

PickOutcome pick_folder() {
  auto run = core::run_program("zenity", {"--file-selection", "--directory"});
  if (!run) return PickOutcome{PickOutcome::Kind::Unavailable, {}};
  std::string out = core::utf8_lossy(run->out);
  // The dialog ends its output with a line feed, which is not part of the path.
  std::string_view chosen = core::trim_white_space(out);
  if (chosen.empty()) return PickOutcome{PickOutcome::Kind::Cancelled, {}};
  return PickOutcome{PickOutcome::Kind::Chosen, std::string(chosen)};
}

std::function<PickOutcome()> threaded_picker(std::function<PickOutcome()> pick) {
  return [pick = std::move(pick)] {
    std::optional<PickOutcome> outcome;
    try {
      std::thread worker([&] {
        ::pthread_setname_np(::pthread_self(), "gantrywell-pick");
        try {
          outcome = pick();
        } catch (const std::exception&) {
          // A pick that failed chose nothing that can be used.
        }
      });
      // The worker writes to `outcome` by reference, so it must have ended before the value is
      // read.
      worker.join();
    } catch (const std::system_error&) {
      return PickOutcome{PickOutcome::Kind::Unavailable, {}};
    }
    // Still empty when the pick threw.
    return outcome.value_or(PickOutcome{PickOutcome::Kind::Unavailable, {}});
  };
}

}  // namespace gw::serve
