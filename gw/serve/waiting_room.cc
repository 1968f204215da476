#include "gw/serve/waiting_room.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace gw::serve {

struct WaitingRoom::Guest {
  enum class Stage {
    Head,      // reading the head (or silent so far)
    WaitRoom,  // head complete; its body (or the next slice of a chunked one) waits until room is set aside for it
    Body,      // reading the body
    Ready,     // the request is complete and waits for its answer
    Writing,   // the reply is being written
    Draining,  // the reply is written; request bytes left unread are read and dropped
    Gone,      // closed; removed at the end of the turn
  };

  Guest(core::Fd fd, const HttpLimits& limits, Clock::time_point deadline)
      : connection(std::move(fd)), parser(limits), until(deadline) {}

  core::Fd connection;
  RequestParser parser;
  Stage stage = Stage::Head;
  Clock::time_point until;  // the current stage's deadline; max for none
  // The body's own deadline, from when room was first made for it; max before.
  Clock::time_point body_until = Clock::time_point::max();
  uint64_t arrival = 0;  // when its head was completed; 0 before
  uint64_t order = 0;    // when its request was completed (Ready): answers go in this order
  uint64_t slice = 0;    // a chunked body: bytes it may read before it asks for room again
  std::string pending;   // bytes read past the head, kept until its body may be read
  bool told = false;     // its failure was reported
  bool unread_rest = false;
  std::string outbox;
  size_t sent = 0;
  size_t drained = 0;
};

namespace {

constexpr auto kNever = std::chrono::steady_clock::time_point::max();

bool would_block(int code) { return code == EAGAIN || code == EWOULDBLOCK; }

}  // namespace

WaitingRoom::WaitingRoom(const core::Fd& listener, const HttpLimits& limits, Answer answer, Report report,
                         RoomLimits room, BodyWanted body_wanted)
    : listener_(listener),
      limits_(limits),
      answer_(std::move(answer)),
      report_(std::move(report)),
      room_(room),
      body_wanted_(std::move(body_wanted)) {
  if (room_.guests == 0) room_.guests = 1;
  if (room_.read_step == 0) room_.read_step = 1;
  // The largest body must fit beside an unfinished line of every other guest,
  // or it could never be read.
  const uint64_t heads = room_.guests * (limits_.max_line + 2);
  room_.bytes = std::max<uint64_t>(room_.bytes, limits_.max_body + heads);
  bodies_room_ = room_.bytes - heads;
  // Accepting only when poll says a connection waits: a client that gives
  // up in between must not leave accept blocking the whole server.
  int flags = ::fcntl(listener_.fd, F_GETFL);
  if (flags >= 0) ::fcntl(listener_.fd, F_SETFL, flags | O_NONBLOCK);
}

WaitingRoom::~WaitingRoom() = default;

uint64_t WaitingRoom::charge(const Guest& guest) const {
  using S = Guest::Stage;
  switch (guest.stage) {
    case S::Head:
    case S::WaitRoom:
    case S::Ready:
      return guest.parser.held() + guest.pending.size();
    case S::Body:
      // A declared body counts whole from the moment room was made for it; a
      // chunked one counts what has come and the slice it may still read.
      if (guest.parser.body_length_known()) return guest.parser.held() + guest.parser.body_room();
      return guest.parser.held() + guest.slice;
    case S::Writing:
      return guest.outbox.size() - guest.sent;
    case S::Draining:
    case S::Gone:
      return 0;
  }
  return 0;
}

uint64_t WaitingRoom::room_wanted(const Guest& guest) const {
  return guest.parser.body_length_known() ? guest.parser.body_room() : room_.read_step;
}

uint64_t WaitingRoom::held_after(const Guest& guest) const {
  uint64_t total = 0;
  for (const auto& g : guests_) {
    if (g->arrival > guest.arrival) total += charge(*g);
  }
  return total;
}

size_t WaitingRoom::guests() const {
  return static_cast<size_t>(std::count_if(guests_.begin(), guests_.end(),
                                           [](const auto& g) { return g->stage != Guest::Stage::Gone; }));
}

uint64_t WaitingRoom::held_bytes() const {
  uint64_t total = 0;
  for (const auto& g : guests_) total += charge(*g);
  return total;
}

std::optional<int> WaitingRoom::leaving_rank(const Guest& guest) {
  switch (guest.stage) {
    case Guest::Stage::Head:
      return guest.parser.started() ? 1 : 0;
    case Guest::Stage::Draining:
      // Its reply is written whole; only the rest of what it sent is being dropped.
      return 2;
    default:
      return std::nullopt;
  }
}

bool WaitingRoom::may_take_in() const {
  if (guests() < room_.guests) return true;
  // A guest whose head has not come may make way; one that sent it never
  // does until it has its answer.
  return std::any_of(guests_.begin(), guests_.end(), [](const auto& g) { return leaving_rank(*g).has_value(); });
}

void WaitingRoom::take_in(Clock::time_point now) {
  while (true) {
    if (guests() >= room_.guests) {
      // What the guests have sent is read before one is sent away: a guest
      // accepted in this same round may have its whole request waiting unread.
      for (const auto& g : guests_) {
        if (g->stage == Guest::Stage::Head) read_from(*g, now);
      }
    }
    if (!may_take_in()) return;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    core::Fd connection(
        ::accept4(listener_.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.fd < 0) {
      int code = errno;
      if (code == EINTR || code == ECONNABORTED) continue;
      if (would_block(code)) return;
      report_("serve.accept-failed", core::CoreError::io(code));
      // Out of descriptors or memory: a pause rather than a loop that spins.
      accept_paused_until_ = now + std::chrono::milliseconds(50);
      return;
    }
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) {
      report_("serve.accept-failed", core::CoreError::io_message("invalid argument"));
      continue;
    }
    if (guests() >= room_.guests) {
      // The oldest that never spoke makes way, else the oldest whose head is
      // unfinished (neither has finished asking, so no answer is owed to it),
      // else the oldest that has had its answer.
      Guest* leaving = nullptr;
      for (const auto& g : guests_) {
        std::optional<int> rank = leaving_rank(*g);
        if (rank && (leaving == nullptr || *rank < *leaving_rank(*leaving))) leaving = g.get();
      }
      leaving->stage = Guest::Stage::Gone;
      leaving->connection = core::Fd();
    }
    guests_.push_back(std::make_unique<Guest>(std::move(connection), limits_, now + limits_.head_time));
  }
}

void WaitingRoom::tell(Guest& guest, const core::CoreError& error) {
  // One line a connection: a guest turned away for want of room may fail
  // again while its answer is written.
  if (std::exchange(guest.told, true)) return;
  report_("serve.connection-failed", error);
}

void WaitingRoom::fail(Guest& guest, const core::CoreError& error) {
  tell(guest, error);
  guest.stage = Guest::Stage::Gone;
  guest.connection = core::Fd();
}

void WaitingRoom::after_step(Guest& guest, const core::Result<RequestParser::Step>& step, Clock::time_point now) {
  if (!step) {
    fail(guest, step.error());
    return;
  }
  switch (*step) {
    case RequestParser::Step::More:
      return;
    case RequestParser::Step::HeadEnd:
      guest.arrival = ++order_;
      if (body_wanted_ && !body_wanted_(guest.parser.head())) {
        // Answered from its head; what the client sends after it is drained.
        guest.parser.skip_body();
        std::string().swap(guest.pending);
        guest.stage = Guest::Stage::Ready;
        guest.order = guest.arrival;
        guest.until = kNever;
        return;
      }
      wait_for_room(guest, now);
      return;
    case RequestParser::Step::Done:
      if (guest.parser.nothing()) {
        // Closed before a byte: there was no request, and nothing to tell.
        guest.stage = Guest::Stage::Gone;
        guest.connection = core::Fd();
        return;
      }
      guest.stage = Guest::Stage::Ready;
      guest.order = ++order_;
      if (guest.arrival == 0) guest.arrival = guest.order;
      guest.until = kNever;
      return;
  }
}

void WaitingRoom::wait_for_room(Guest& guest, Clock::time_point now) {
  guest.stage = Guest::Stage::WaitRoom;
  guest.until = std::min(guest.body_until, now + room_.wait_time);
}

void WaitingRoom::read_from(Guest& guest, Clock::time_point now) {
  char buffer[16384];
  size_t taken = 0;
  while (taken < room_.read_step && (guest.stage == Guest::Stage::Head || guest.stage == Guest::Stage::Body)) {
    // A chunked body reads no further than the room it was given.
    const bool chunked = guest.stage == Guest::Stage::Body && !guest.parser.body_length_known();
    const size_t want = chunked ? static_cast<size_t>(std::min<uint64_t>(sizeof buffer, guest.slice)) : sizeof buffer;
    ssize_t n = ::recv(guest.connection.fd, buffer, want, MSG_DONTWAIT);
    if (n < 0) {
      int code = errno;
      if (code == EINTR) continue;
      if (!would_block(code)) fail(guest, core::CoreError::io(code));
      return;
    }
    if (n == 0) {
      after_step(guest, guest.parser.finish(), now);
      return;
    }
    taken += static_cast<size_t>(n);
    // The head's deadline runs from its first byte.
    if (!guest.parser.started()) guest.until = now + limits_.head_time;
    if (chunked) guest.slice -= static_cast<uint64_t>(n);
    std::string_view bytes(buffer, static_cast<size_t>(n));
    auto step = guest.parser.feed(bytes);
    if (step && *step == RequestParser::Step::HeadEnd) guest.pending.assign(bytes);
    after_step(guest, step, now);
    // A chunked body that has read its slice asks for room again.
    if (chunked && guest.stage == Guest::Stage::Body && guest.slice == 0) wait_for_room(guest, now);
  }
}

void WaitingRoom::let_in(Guest& guest, Clock::time_point now) {
  if (guest.body_until == kNever) guest.body_until = now + limits_.body_time;
  guest.stage = Guest::Stage::Body;
  guest.until = guest.body_until;
  if (guest.parser.body_length_known()) {
    guest.parser.reserve_body();
  } else {
    guest.slice = room_.read_step;
  }
  // What came with the head was counted already.
  std::string pending = std::exchange(guest.pending, {});
  std::string_view bytes = pending;
  after_step(guest, guest.parser.feed(bytes), now);
}

void WaitingRoom::make_room_for_bodies(Clock::time_point now) {
  std::vector<Guest*> waiting;
  for (const auto& g : guests_) {
    if (g->stage == Guest::Stage::WaitRoom) waiting.push_back(g.get());
  }
  if (waiting.empty()) return;
  std::ranges::sort(waiting, {}, &Guest::arrival);
  // Each body that did not fit, with the room it asks for and what the
  // guests after it hold. A later body that fits goes ahead of it only while
  // what they hold, with this body, leaves it that room: once the guests
  // before it are done, it fits, however many go ahead of it.
  struct Passed {
    uint64_t wanted;
    uint64_t held_after;
  };
  std::vector<Passed> passed;
  uint64_t held = held_bytes();
  bool let = false;
  for (Guest* g : waiting) {
    const uint64_t wanted = room_wanted(*g);
    const uint64_t before = charge(*g);
    // Alone, even the largest body fits.
    bool fits = held == before || held + wanted <= room_.bytes;
    for (const Passed& p : passed) {
      fits = fits && p.held_after + wanted + p.wanted <= bodies_room_;
    }
    if (!fits) {
      passed.push_back(Passed{wanted, held_after(*g)});
      continue;
    }
    let_in(*g, now);
    let = true;
    const uint64_t after = charge(*g);
    held = held - before + after;
    for (Passed& p : passed) p.held_after = p.held_after - before + after;
  }
  if (let || std::ranges::any_of(guests_, [](const auto& g) {
        return g->stage == Guest::Stage::Body || g->stage == Guest::Stage::Ready || g->stage == Guest::Stage::Writing;
      })) {
    return;
  }
  // Chunked bodies that together outgrow the room: each waits for room the
  // others hold, and nothing under way will free any. The youngest makes way,
  // or none would finish before its deadline.
  for (auto g = waiting.rbegin(); g != waiting.rend(); ++g) {
    if ((*g)->body_until != kNever) {
      turn_away(**g, core::CoreError::io_message("no room left to read the rest of the body"));
      return;
    }
  }
}

void WaitingRoom::turn_away(Guest& guest, const core::CoreError& why) {
  // It has not sent its whole request, so no answer it asked for is owed;
  // it is told the server is busy, and the rest of its body is drained.
  tell(guest, why);
  guest.parser.skip_body(ReadRefusal::NoRoom);
  std::string().swap(guest.pending);
  guest.stage = Guest::Stage::Ready;
  guest.order = ++order_;
  guest.until = kNever;
}

void WaitingRoom::answer_one(Clock::time_point now) {
  Guest* first = nullptr;
  for (const auto& g : guests_) {
    if (g->stage == Guest::Stage::Ready && (first == nullptr || g->order < first->order)) first = g.get();
  }
  if (first == nullptr) return;
  HttpRequest request = first->parser.take();
  first->unread_rest = request.unread_rest();
  first->outbox = answer_(request);
  first->sent = 0;
  first->stage = Guest::Stage::Writing;
  now = Clock::now();  // answering may have taken a while
  first->until = now + limits_.write_time;
  write_to(*first, now);
}

void WaitingRoom::write_to(Guest& guest, Clock::time_point now) {
  while (guest.sent < guest.outbox.size()) {
    ssize_t n = ::send(guest.connection.fd, guest.outbox.data() + guest.sent, guest.outbox.size() - guest.sent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      guest.sent += static_cast<size_t>(n);
      continue;
    }
    int code = errno;
    if (code == EINTR) continue;
    if (!would_block(code)) fail(guest, core::CoreError::io(code));
    return;
  }
  std::string().swap(guest.outbox);
  if (!guest.unread_rest) {
    guest.stage = Guest::Stage::Gone;
    guest.connection = core::Fd();
    return;
  }
  // The request was refused before all of it was read. The writing side is
  // shut, so the reply is complete on the wire, and what the client still
  // sends is read and dropped (a bounded amount, for a bounded time): closing
  // with unread bytes would reset the connection and could take the reply with it.
  ::shutdown(guest.connection.fd, SHUT_WR);
  guest.stage = Guest::Stage::Draining;
  guest.until = now + limits_.drain_time;
  guest.drained = 0;
}

void WaitingRoom::drain(Guest& guest) {
  char sink[16384];
  size_t taken = 0;
  while (taken < room_.read_step) {
    ssize_t n = ::recv(guest.connection.fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && would_block(errno)) return;
    if (n > 0) {
      taken += static_cast<size_t>(n);
      guest.drained += static_cast<size_t>(n);
      if (guest.drained < limits_.drain_bytes) continue;
    }
    guest.stage = Guest::Stage::Gone;
    guest.connection = core::Fd();
    return;
  }
}

void WaitingRoom::end_overdue(Clock::time_point now) {
  for (const auto& g : guests_) {
    if (g->until > now) continue;
    switch (g->stage) {
      case Guest::Stage::Head:
        if (g->parser.started()) {
          fail(*g, client_timed_out());
        } else {
          // Those that never spoke leave quietly: there was no request to fail.
          g->stage = Guest::Stage::Gone;
          g->connection = core::Fd();
        }
        break;
      case Guest::Stage::Body:
        fail(*g, client_timed_out());
        break;
      case Guest::Stage::WaitRoom:
        turn_away(*g, core::CoreError::io_message("timed out waiting for room to read the body"));
        break;
      case Guest::Stage::Writing:
        fail(*g, core::CoreError::io_message("timed out writing to the client"));
        break;
      case Guest::Stage::Draining:
        g->stage = Guest::Stage::Gone;
        g->connection = core::Fd();
        break;
      default:
        break;
    }
  }
}

void WaitingRoom::turn(std::chrono::milliseconds longest) {
  Clock::time_point now = Clock::now();
  make_room_for_bodies(now);
  // Heads are always read: each is small and bounded by the limits, so the
  // room's size bounds them all, and a client that asks little (/healthz) is
  // answered while large bodies wait for room. Bodies were counted whole
  // when room was made for them.
  const bool listening = may_take_in() && now >= accept_paused_until_;

  std::vector<pollfd> watched;
  std::vector<Guest*> whose;
  watched.reserve(guests_.size() + 1);
  whose.reserve(guests_.size() + 1);
  if (listening) {
    watched.push_back(pollfd{listener_.fd, POLLIN, 0});
    whose.push_back(nullptr);
  }
  Clock::time_point wake = now + longest;
  if (!listening && accept_paused_until_ > now) wake = std::min(wake, accept_paused_until_);
  bool ready = false;
  for (const auto& g : guests_) {
    short events = 0;
    switch (g->stage) {
      case Guest::Stage::Head:
      case Guest::Stage::Body:
      case Guest::Stage::Draining: events = POLLIN; break;
      case Guest::Stage::Writing: events = POLLOUT; break;
      case Guest::Stage::Ready: ready = true; break;
      default: break;
    }
    wake = std::min(wake, g->until);
    if (events != 0) {
      watched.push_back(pollfd{g->connection.fd, events, 0});
      whose.push_back(g.get());
    }
  }
  int wait_ms = 0;
  if (!ready) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    wait_ms = static_cast<int>(std::clamp<long long>(left, 0, longest.count()));
  }
  if (::poll(watched.data(), watched.size(), wait_ms) < 0 && errno != EINTR) {
    report_("serve.accept-failed", core::CoreError::io(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }

  now = Clock::now();
  bool knocking = false;
  for (size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].revents == 0) continue;
    Guest* g = whose[i];
    if (g == nullptr) {
      knocking = true;
      continue;
    }
    switch (g->stage) {
      case Guest::Stage::Head:
      case Guest::Stage::Body: read_from(*g, now); break;
      case Guest::Stage::Writing: write_to(*g, now); break;
      case Guest::Stage::Draining: drain(*g); break;
      default: break;
    }
  }
  // Deadlines are looked at only after what has arrived was read: a client
  // that sent in time while a long answer ran is not cut off for it.
  end_overdue(now);
  if (knocking) take_in(now);
  make_room_for_bodies(now);
  answer_one(now);
  std::erase_if(guests_, [](const auto& g) { return g->stage == Guest::Stage::Gone; });
}

}  // namespace gw::serve
