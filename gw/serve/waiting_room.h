// The local server's connections between accept and close. Requests are read
// from every waiting connection side by side, as their bytes arrive, so that
// a client that sends half a head or half a body holds only itself; complete
// requests are answered one at a time, in the order they were completed, and
// their replies written as fast as each client reads them.
//
// What the room must never do: drop a connection whose request has arrived
// before it is answered (when it is full it stops accepting and the kernel's
// backlog holds the rest), or read body bytes before room for them is set
// aside under the one bound over all connections. A body of declared length
// has room for all of it set aside at once, so that one begun can always be
// finished; a chunked body, whose length nobody knows until it ends, a slice
// at a time as it arrives. Heads are read regardless: the limits bound each,
// and the room's size their number. A body whose answer does not need it (the
// client has no right to be served) is not read at all, so a client without
// the token holds neither place nor bytes.
//
// A body that does not fit waits for room, and one that fits may go ahead of
// it, but only as far as the bodies that went ahead leave room for it beside
// them: once those that were let in before it are done, it fits. One that
// waits past its deadline is answered that the server is busy, and so is the
// youngest of chunked bodies that together outgrow the room.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gw/core/error.h"
#include "gw/core/fd.h"
#include "gw/serve/http_request.h"

namespace gw::serve {

/// Connections held at once.
inline constexpr size_t kRoomGuests = 256;
/// Bytes held over all connections: heads, bodies (counted from the moment
/// room is set aside for them) and replies not yet written. A body waits
/// unread until it fits; two bodies of the largest size do.
inline constexpr uint64_t kRoomBytes = 2 * kMaxBodyBytes;

struct RoomLimits {
  size_t guests = kRoomGuests;
  uint64_t bytes = kRoomBytes;          // at least the largest body beside a line of every guest, whatever is asked
  size_t read_step = size_t{64} << 10;  // bytes read from one connection in one turn, so none starves the others;
                                        // also the slice of room a chunked body is given at a time
  std::chrono::milliseconds wait_time{10'000};  // a body waiting for room, before it is turned away
};

class WaitingRoom {
 public:
  /// The whole reply to a complete request (or one refused while reading).
  using Answer = std::function<std::string(const HttpRequest&)>;
  /// A failure to tell: a catalogue key (serve.accept-failed or
  /// serve.connection-failed) and the error for its slot.
  using Report = std::function<void(std::string_view key, const core::CoreError&)>;
  /// Whether the answer to a request whose head is complete depends on its
  /// body. When it does not (a refusal of the head, its origin or its token),
  /// the request is complete without its body: no room is set aside for what
  /// a client without the right to be served declares it will send.
  using BodyWanted = std::function<bool(const HttpRequest& head)>;

  /// Serves `listener`, which is made non-blocking. `limits` bounds each
  /// request and sets its deadlines: a connection silent for head_time is
  /// closed without a word; a head its client stops sending half-way, or not
  /// complete head_time after its first byte, a body not complete body_time
  /// after room was first made for it, and a reply not taken within
  /// write_time end the connection with a report. A body that waits for room
  /// longer than the room's wait_time (or past its own deadline) is answered
  /// with the NoRoom refusal and reported. Each connection is reported once
  /// at most. Without `body_wanted` every body is read.
  WaitingRoom(const core::Fd& listener, const HttpLimits& limits, Answer answer, Report report,
              RoomLimits room = {}, BodyWanted body_wanted = {});
  ~WaitingRoom();
  WaitingRoom(const WaitingRoom&) = delete;
  WaitingRoom& operator=(const WaitingRoom&) = delete;

  /// One round: waits at most `longest` for something to do (not at all
  /// while a complete request waits), reads what has arrived, takes in new
  /// connections, ends those past their deadlines, answers at most one
  /// complete request and writes what the clients will take.
  void turn(std::chrono::milliseconds longest);

  /// Connections held now, and the bytes counted against the bound.
  size_t guests() const;
  uint64_t held_bytes() const;

 private:
  struct Guest;
  using Clock = std::chrono::steady_clock;

  /// How readily a guest makes way for a newcomer in a full room, lowest
  /// first; none for one whose request has come and is not answered yet.
  static std::optional<int> leaving_rank(const Guest& guest);
  uint64_t charge(const Guest& guest) const;
  /// The room a waiting body asks for: the rest of a declared length, or a slice.
  uint64_t room_wanted(const Guest& guest) const;
  /// Bytes held by the guests whose heads came after `guest`'s.
  uint64_t held_after(const Guest& guest) const;
  bool may_take_in() const;
  void take_in(Clock::time_point now);
  void read_from(Guest& guest, Clock::time_point now);
  void after_step(Guest& guest, const core::Result<RequestParser::Step>& step, Clock::time_point now);
  void wait_for_room(Guest& guest, Clock::time_point now);
  void let_in(Guest& guest, Clock::time_point now);
  void make_room_for_bodies(Clock::time_point now);
  void turn_away(Guest& guest, const core::CoreError& why);
  void answer_one(Clock::time_point now);
  void write_to(Guest& guest, Clock::time_point now);
  void drain(Guest& guest);
  void end_overdue(Clock::time_point now);
  void tell(Guest& guest, const core::CoreError& error);
  void fail(Guest& guest, const core::CoreError& error);

  const core::Fd& listener_;
  const HttpLimits limits_;
  Answer answer_;
  Report report_;
  RoomLimits room_;
  BodyWanted body_wanted_;
  uint64_t bodies_room_ = 0;                    // the bound less what the heads of every guest may hold
  std::vector<std::unique_ptr<Guest>> guests_;  // in the order accepted
  uint64_t order_ = 0;                          // stamps heads and requests completed, in turn
  Clock::time_point accept_paused_until_{};     // after an accept failure (out of descriptors)
};

}  // namespace gw::serve
