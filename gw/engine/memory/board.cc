// The board file `.gantrywell/board.toml`: seats arranged, written whole, and read leniently.
#include "gw/engine/memory/board.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <unistd.h>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "gw/core/fs.h"
#include "gw/core/text_file.h"
#include "gw/core/toml_parse.h"
#include "gw/core/toml_text.h"
#include "gw/core/white_space.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/files/toml_fields.h"
#include "gw/i18n/catalog.h"

namespace gw::engine {

namespace fs = std::filesystem;

namespace {

// A board is a handful of seats; anything near this size is not one.
constexpr size_t kMaxBoardFileBytes = size_t{1} << 20;

// True when a seat carries more than its region. A coordinate counts by being present, not by its
// value, so x = 0 alone is enough to keep a seat.
bool says_something(const Seat& s) {
  return !s.name.empty() || !s.agent.empty() || !s.task.empty() || !s.group.empty() || s.x || s.y;
}

// A coordinate key: an integer or a float, taken as a double.
bool read_coordinate(const toml::table& t, std::string_view key, std::optional<double>& out) {
  const toml::node* node = t.get(key);
  // A missing key is no error and leaves `out` as it was; false is kept for a key that is there
  // with another type.
  if (node == nullptr) return true;
  // value_exact does not convert, so a string such as "1" matches neither type and is refused.
  // Integers beyond 2^53 may lose their last digits in the double.
  if (auto i = node->value_exact<int64_t>()) {
    out = static_cast<double>(*i);
    return true;
  }
  if (auto d = node->value_exact<double>()) {
    out = *d;
    return true;
  }
  return false;
}

std::optional<Seat> read_seat(const toml::node& node) {
  const toml::table* t = node.as_table();
  // The region is the one required key, so its presence is asked for here; the reads below let a
  // missing key pass. A blank region is not filtered on reading.
  if (t == nullptr || t->get("region") == nullptr) return std::nullopt;
  Seat seat;
  bool fits = read_key(*t, "region", seat.region) && read_key(*t, "name", seat.name) &&
              read_key(*t, "agent", seat.agent) && read_key(*t, "task", seat.task) &&
              read_key(*t, "group", seat.group) && read_coordinate(*t, "x", seat.x) &&
              read_coordinate(*t, "y", seat.y);
  if (!fits) return std::nullopt;
  return seat;
}

// All or nothing: a single seat that does not fit discards the whole board, so a caller cannot
// mistake part of a file for all of it. A missing version leaves the default 1, and a missing seat
// key gives no seats.
std::optional<Board> read_board_text(std::string_view text) {
  auto doc = core::parse_toml(text);
  if (!doc) return std::nullopt;
  Board board;
  if (!read_key(*doc, "version", board.version)) return std::nullopt;
  if (const toml::node* seats = doc->get("seat")) {
    const toml::array* list = seats->as_array();
    if (list == nullptr) return std::nullopt;
    for (const toml::node& item : *list) {
      std::optional<Seat> seat = read_seat(item);
      if (!seat) return std::nullopt;
      board.seats.push_back(std::move(*seat));
    }
  }
  return board;
}

}  // namespace

fs::path board_file(const fs::path& root) { return data_dir(root) / "board.toml"; }

std::vector<Seat> arranged_seats(std::vector<Seat> seats) {
  std::erase_if(seats, [](const Seat& s) { return core::is_blank(s.region) || !says_something(s); });
  // Strings compare byte by byte. Being stable, the sort keeps two seats of one region in the
  // order given, so the same input gives the same file.
  std::stable_sort(seats.begin(), seats.end(), [](const Seat& a, const Seat& b) { return a.region < b.region; });
  return seats;
}

int64_t board_coordinate(double value) {
  // NaN compares false with both bounds below and would reach the cast, which is undefined for it.
  // The bounds are there for the same reason: 1e300 has no int64_t value and becomes the largest
  // one.
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  // 2^63 is the first double beyond the range; -2^63 is its lower end.
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

std::string board_file_text(const std::vector<Seat>& seats) {
  std::string out(i18n::lookup_message("board.header"));
  out += "\nversion = 1\n";
  for (const Seat& s : seats) {
    out += "\n[[seat]]\nregion = " + core::quote_toml_basic(s.region) + "\n";
    auto text_line = [&out](std::string_view key, const std::string& value) {
      // An empty field gets no line, and reading gives it back as empty, so nothing is lost.
      if (!value.empty()) out += fmt::format("{} = {}\n", key, core::quote_toml_basic(value));
    };
    text_line("name", s.name);
    text_line("agent", s.agent);
    text_line("task", s.task);
    text_line("group", s.group);
    // Coordinates are written as a pair: a seat with x alone stays on the board but loses that x
    // in the file.
    if (s.x && s.y) out += fmt::format("x = {}\ny = {}\n", board_coordinate(*s.x), board_coordinate(*s.y));
  }
  return out;
}

core::Result<void> write_board(const fs::path& root, std::vector<Seat> seats) {
  seats = arranged_seats(std::move(seats));
  // Taken relative to the root, the path splits into the folder to open below it and the bare file
  // name used inside that folder.
  const fs::path rel = board_file(root).lexically_relative(root);
  auto folder = core::open_folder_below(root, rel.parent_path(), true);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // An empty board is stored as no file at all. ENOENT counts as success, since a file that was
  // not there is already the wanted state.
  if (seats.empty()) {
    // Removed through the folder opened without following links.
    if (::unlinkat(folder->fd, rel.filename().c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(core::CoreError::io(errno).at_file(board_file(root)));
    }
    return {};
  }
  return core::write_file_atomic_at(*folder, board_file(root), board_file_text(seats));
}

Board read_board(const fs::path& root) {
  auto text = core::read_project_text(board_file(root), kMaxBoardFileBytes);
  // A missing file, a failed read and a file over the size limit all end here as the empty board.
  if (!text) return Board{};
  return read_board_text(*text).value_or(Board{});
}

}  // namespace gw::engine
