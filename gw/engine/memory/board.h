// The agent-team board: where each seat stands on the screen and who takes which region.
// It carries no authority over what may run at once: deleting the file breaks
// nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gw/core/error.h"

namespace gw::engine {

struct Seat {
  std::string region;  // required
  std::string name;
  std::string agent;
  std::string task;
  std::string group;
  std::optional<double> x;
  std::optional<double> y;
  bool operator==(const Seat&) const = default;
};

struct Board {
  uint32_t version = 1;
  std::vector<Seat> seats;  // in file order
  bool operator==(const Board&) const = default;
};

/// `.gantrywell/board.toml` under the root.
std::filesystem::path board_file(const std::filesystem::path& root);

/// The seats worth keeping, sorted by region in byte order (stable): a seat
/// goes when its region is blank, or when it carries nothing but its region.
std::vector<Seat> arranged_seats(std::vector<Seat> seats);

/// A coordinate as the file writes it: rounded half away from zero, held to
/// the signed 64-bit range, 0 for NaN.
int64_t board_coordinate(double value);

/// The whole file for seats already arranged: the catalogue header, an empty
/// line, "version = 1", then one [[seat]] table per seat.
std::string board_file_text(const std::vector<Seat>& seats);

/// Writes the board of `seats` (arranged first) in one piece, or removes the
/// file when no seat is left. Fails only on the file system; the data folder
/// is made when missing and never written through a link.
core::Result<void> write_board(const std::filesystem::path& root, std::vector<Seat> seats);

/// The board stored under the root. Never fails: a missing, unreadable or
/// malformed file is the empty board of version 1; seats come in file order,
/// unfiltered.
Board read_board(const std::filesystem::path& root);

}  // namespace gw::engine
