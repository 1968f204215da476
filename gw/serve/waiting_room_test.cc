#include "gw/serve/waiting_room.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gw/i18n/error_text.h"
#include "gw/serve/http_server.h"
#include "gw/serve/loopback_testing.h"

namespace gw::serve {
namespace {

using namespace std::chrono_literals;
using testing::body_of;
using testing::closed_now;
using testing::dial;
using testing::reply_of;
using testing::send_text;
using testing::send_until_closed;

/// The head of a request to `path` with a body of declared length.
std::string declared(std::string_view path, size_t length) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

/// The head of a request to `path` with a chunked body.
std::string chunked(std::string_view path) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
}

/// Limits under which a few bodies fill a room: bodies of at most 100,000
/// bytes and lines of at most 100, in a room for `guests` holding `bytes`.
HttpLimits small_limits() {
  HttpLimits limits;
  limits.max_body = 100'000;
  limits.max_line = 100;
  return limits;
}
RoomLimits small_room(size_t guests, uint64_t bytes) {
  RoomLimits room;
  room.guests = guests;
  room.bytes = bytes;
  return room;
}

std::string reply_for(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

/// A room over a fresh listener. What it answered and reported is recorded;
/// the answer to a request is its path, then its body's length, or "no room"
/// for one turned away (recorded as its path and "no room").
class Room : public ::testing::Test {
 protected:
  Room() {
    auto bound = bind_listener("127.0.0.1", 0);
    EXPECT_TRUE(bound.has_value());
    listener_ = std::move(*bound);
    port_ = local_address(listener_.fd)->port;
  }
  ~Room() override { stop(); }

  void open(const HttpLimits& limits = {}, RoomLimits room = {}, WaitingRoom::BodyWanted body_wanted = {}) {
    room_ = std::make_unique<WaitingRoom>(
        listener_, limits,
        [this](const HttpRequest& request) {
          std::lock_guard lock(mutex_);
          if (request.refusal == ReadRefusal::NoRoom) {
            answered_.push_back(request.path + " no room");
            return reply_for("no room");
          }
          answered_.push_back(request.path);
          if (request.too_big) return reply_for("too big");
          if (request.path == "/big") return reply_for(std::string(8u << 20, 'b'));
          return reply_for(request.path + " " + std::to_string(request.body.size()));
        },
        [this](std::string_view key, const core::CoreError& error) {
          std::lock_guard lock(mutex_);
          reports_.push_back(std::string(key) + ": " + error.detail);
        },
        room, std::move(body_wanted));
  }

  /// The room served on a thread of its own until the test ends.
  void serve(const HttpLimits& limits = {}, RoomLimits room = {}, WaitingRoom::BodyWanted body_wanted = {}) {
    open(limits, room, std::move(body_wanted));
    thread_ = std::thread([this] {
      while (!stopping_) room_->turn(10ms);
    });
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  /// Turns the room (opened, not served) until `done` holds; false after 5 s.
  bool turn_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 5s; !done(); room_->turn(10ms)) {
      if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
  }

  std::vector<std::string> answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  core::Fd listener_;
  uint16_t port_ = 0;
  std::unique_ptr<WaitingRoom> room_;

 private:
  std::mutex mutex_;
  std::vector<std::string> answered_;
  std::vector<std::string> reports_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

TEST_F(Room, ClientsThatStopHalfWayHoldNobody) {
  serve();
  // Twenty clients stop in the middle of their heads, one in the middle of its body.
  std::vector<core::Fd> halves;
  for (int i = 0; i < 20; ++i) {
    halves.push_back(dial(port_));
    send_text(halves.back(), "GET /healthz HTTP/1.1\r\nHost: 127.");
  }
  core::Fd half_body = dial(port_);
  send_text(half_body, "POST /late HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");

  core::Fd whole = dial(port_);
  send_text(whole, "GET /now HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(reply_of(whole)), "/now 0");

  // They are still waiting, and the body that comes later is answered whole.
  for (const core::Fd& half : halves) EXPECT_FALSE(closed_now(half));
  send_text(half_body, "defghij");
  EXPECT_EQ(body_of(reply_of(half_body)), "/late 10");
  EXPECT_EQ(answered(), (std::vector<std::string>{"/now", "/late"}));
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, DeadlinesEndTheSlowAndTheSilentQuietly) {
  HttpLimits limits;
  limits.head_time = 100ms;
  limits.body_time = 100ms;
  serve(limits);
  core::Fd silent = dial(port_);
  core::Fd half_head = dial(port_);
  send_text(half_head, "GET / HTTP/1.1\r\n");
  core::Fd half_body = dial(port_);
  send_text(half_body, "POST /api HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
  core::Fd gone = dial(port_);
  gone = core::Fd();

  // Each client reads the end of its connection, without a reply.
  EXPECT_EQ(reply_of(silent), "");
  EXPECT_EQ(reply_of(half_head), "");
  EXPECT_EQ(reply_of(half_body), "");
  // Only those that had begun a request are told of; nothing was answered.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(reports(), (std::vector<std::string>{"serve.connection-failed: timed out waiting for the client",
                                                 "serve.connection-failed: timed out waiting for the client"}));
  EXPECT_TRUE(answered().empty());
}

TEST_F(Room, AFullRoomStopsTakingInAndNeverDropsARequest) {
  RoomLimits small;
  small.guests = 2;
  open({}, small);
  // A silent guest makes way for a newcomer.
  core::Fd silent = dial(port_);
  core::Fd a = dial(port_);
  room_->turn(100ms);
  room_->turn(100ms);
  ASSERT_EQ(room_->guests(), 2u);
  core::Fd b = dial(port_);
  room_->turn(100ms);
  EXPECT_TRUE(closed_now(silent));
  EXPECT_EQ(room_->guests(), 2u);

  // Two guests that sent their requests are never sent away: the third
  // waits in the kernel's backlog until one of them was answered.
  send_text(a, "GET /a HTTP/1.1\r\n\r\n");
  send_text(b, "GET /b HTTP/1.1\r\n\r\n");
  core::Fd c = dial(port_);
  send_text(c, "GET /c HTTP/1.1\r\n\r\n");
  for (int i = 0; i < 50 && answered().size() < 3; ++i) {
    room_->turn(100ms);
    EXPECT_LE(room_->guests(), 2u);
  }
  EXPECT_EQ(answered(), (std::vector<std::string>{"/a", "/b", "/c"}));
  for (const core::Fd* client : {&a, &b, &c}) EXPECT_EQ(body_of(reply_of(*client)).substr(2), " 0");
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, AGuestWhoseRequestCameIsNotTakenForASilentOne) {
  RoomLimits small;
  small.guests = 2;
  open({}, small);
  // Three clients connect and ask before the room first looks: all three are
  // accepted in one round, and the first two are not yet read when the third
  // knocks. None of them is sent away.
  std::vector<core::Fd> clients;
  for (std::string_view path : {"/a", "/b", "/c"}) {
    clients.push_back(dial(port_));
    send_text(clients.back(), "GET " + std::string(path) + " HTTP/1.1\r\n\r\n");
  }
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 50 && answered().size() < 3; ++i) room_->turn(100ms);
  EXPECT_EQ(answered(), (std::vector<std::string>{"/a", "/b", "/c"}));
  for (const core::Fd& client : clients) EXPECT_EQ(body_of(reply_of(client)).substr(2), " 0");
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, BodiesAreReadOnlyWhenTheyFitTheBound) {
  const HttpLimits limits = small_limits();
  RoomLimits room = small_room(4, 150'000);
  open(limits, room);
  std::string head = "POST /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n";
  std::string body(100'000, 'z');
  core::Fd first = dial(port_), second = dial(port_);
  // Both heads are there before the room looks; the bodies follow, each
  // written on a thread of its own, as the kernel takes only part of one at once.
  send_text(first, head);
  send_text(second, head);
  // While the bodies have not come, a request without one is answered.
  core::Fd small = dial(port_);
  send_text(small, "GET /small HTTP/1.1\r\n\r\n");
  for (int i = 0; i < 50 && answered().empty(); ++i) room_->turn(20ms);
  EXPECT_EQ(body_of(reply_of(small)), "/small 0");
  std::thread one([&] { send_text(first, body); });
  std::thread two([&] { send_text(second, body); });
  // The bound is passed by no more than what one read of each waiting head brought along.
  for (int i = 0; i < 500 && answered().size() < 3; ++i) {
    room_->turn(20ms);
    EXPECT_LE(room_->held_bytes(), room.bytes + 2 * 16384);
  }
  one.join();
  two.join();
  EXPECT_EQ(body_of(reply_of(first)), "/x 100000");
  EXPECT_EQ(body_of(reply_of(second)), "/x 100000");
}

TEST_F(Room, ASlowReaderHoldsNobody) {
  serve();
  // The first client asks for 8 MiB and does not read it yet.
  core::Fd slow = dial(port_);
  send_text(slow, "GET /big HTTP/1.1\r\n\r\n");
  while (answered().empty()) std::this_thread::sleep_for(5ms);
  core::Fd quick = dial(port_);
  send_text(quick, "GET /quick HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(reply_of(quick)), "/quick 0");
  EXPECT_EQ(body_of(reply_of(slow)).size(), size_t{8} << 20);
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, ABodyTheAnswerDoesNotNeedHoldsNoPlace) {
  // Only the bodies of requests to /open are read; the others are answered
  // from their heads, as a server does for a client without its token.
  RoomLimits small;
  small.guests = 2;
  serve({}, small, [](const HttpRequest& head) { return head.path == "/open"; });
  // Clients that declare large bodies and never send them fill neither the
  // room nor its bound: each is answered at once.
  std::vector<core::Fd> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(dial(port_));
    send_text(stalled.back(), "POST /closed HTTP/1.1\r\nContent-Length: 30000000\r\n\r\nab");
  }
  for (const core::Fd& client : stalled) EXPECT_EQ(body_of(reply_of(client)), "/closed 0");
  core::Fd health = dial(port_);
  send_text(health, "GET /healthz HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(reply_of(health)), "/healthz 0");
  // A body the answer needs is read whole.
  core::Fd open = dial(port_);
  send_text(open, "POST /open HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(body_of(reply_of(open)), "/open 3");
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, ARefusedBodyIsAnsweredAndTheRestDropped) {
  HttpLimits limits;
  limits.max_body = 1000;
  serve(limits);
  core::Fd client = dial(port_);
  // The client goes on sending after the refusal; it still reads it whole.
  std::thread writer([&] {
    send_until_closed(client, "POST /api HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + std::string(300'000, 'x'));
  });
  EXPECT_EQ(body_of(reply_of(client)), "too big");
  writer.join();
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, AClientThatLeavesHalfWayThroughItsHeadIsToldOnce) {
  serve();
  // One closes, one shuts only its sending side, one never said a word.
  core::Fd left = dial(port_);
  send_text(left, "GET /api/tools HTTP/1.1\r\nHost: 127.");
  left = core::Fd();
  core::Fd half_closed = dial(port_);
  send_text(half_closed, "GET /api/tools HT");
  ::shutdown(half_closed.fd, SHUT_WR);
  core::Fd silent = dial(port_);
  silent = core::Fd();
  // A request cut short is not answered; the next one is.
  EXPECT_EQ(reply_of(half_closed), "");
  core::Fd next = dial(port_);
  send_text(next, "GET /next HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(reply_of(next)), "/next 0");
  for (int i = 0; i < 200 && reports().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(50ms);
  const std::string cut = "serve.connection-failed: the connection ended before the end of the request head";
  EXPECT_EQ(reports(), (std::vector<std::string>{cut, cut}));
  EXPECT_EQ(answered(), (std::vector<std::string>{"/next"}));
}

TEST_F(Room, ABodyThatFitsGoesAheadOfOneThatDoesNot) {
  const HttpLimits limits = small_limits();
  RoomLimits room = small_room(4, 150'000);
  open(limits, room);
  // The first body holds two thirds of the room; the second cannot have the rest.
  core::Fd first = dial(port_), second = dial(port_), small = dial(port_);
  send_text(first, declared("/first", 100'000) + "x");
  ASSERT_TRUE(turn_until([&] { return room_->held_bytes() >= 100'000; }));
  send_text(second, declared("/second", 100'000));
  send_text(small, declared("/small", 3) + "abc");
  // The small one, which came after it, fits and is answered while both wait.
  ASSERT_TRUE(turn_until([&] { return !answered().empty(); }));
  EXPECT_EQ(answered(), (std::vector<std::string>{"/small"}));
  EXPECT_EQ(body_of(reply_of(small)), "/small 3");
  // Once the first is done, the second is read.
  std::thread one([&] { send_text(first, std::string(99'999, 'a')); });
  std::thread two([&] { send_text(second, std::string(100'000, 'b')); });
  EXPECT_TRUE(turn_until([&] { return answered().size() == 3; }));
  one.join();
  two.join();
  EXPECT_EQ(answered(), (std::vector<std::string>{"/small", "/first", "/second"}));
  EXPECT_EQ(body_of(reply_of(first)), "/first 100000");
  EXPECT_EQ(body_of(reply_of(second)), "/second 100000");
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, ThoseThatGoAheadLeaveTheWaitingBodyItsRoom) {
  const HttpLimits limits = small_limits();
  RoomLimits room = small_room(8, 190'000);
  open(limits, room);
  // Two bodies of 60,000 are being read; one of 100,000 waits for room.
  core::Fd a1 = dial(port_), a2 = dial(port_), waiting = dial(port_), p1 = dial(port_), p2 = dial(port_);
  send_text(a1, declared("/a1", 60'000) + "x");
  send_text(a2, declared("/a2", 60'000) + "x");
  ASSERT_TRUE(turn_until([&] { return room_->held_bytes() >= 120'000; }));
  send_text(waiting, declared("/waiting", 100'000));
  // A body of 60,000 that came later fits beside them and goes ahead: with
  // it, the waiting one still fits once the two before it are done.
  send_text(p1, declared("/p1", 60'000) + "x");
  ASSERT_TRUE(turn_until([&] { return room_->held_bytes() >= 180'000; }));
  std::thread rest_a1([&] { send_text(a1, std::string(59'999, 'a')); });
  ASSERT_TRUE(turn_until([&] { return answered().size() == 1; }));
  rest_a1.join();
  // One of 40,000 would fit now too, but beside the one that went ahead it
  // would leave the waiting body too little: it waits its turn.
  std::thread whole_p2([&] { send_text(p2, declared("/p2", 40'000) + std::string(40'000, 'p')); });
  for (int i = 0; i < 30; ++i) room_->turn(10ms);
  EXPECT_EQ(answered(), (std::vector<std::string>{"/a1"}));
  // The second is done: the waiting body is let in before the later one.
  std::thread rest_a2([&] { send_text(a2, std::string(59'999, 'a')); });
  ASSERT_TRUE(turn_until([&] { return answered().size() == 2; }));
  std::thread rest_waiting([&] { send_text(waiting, std::string(100'000, 'w')); });
  ASSERT_TRUE(turn_until([&] { return answered().size() == 4; }));
  std::thread rest_p1([&] { send_text(p1, std::string(59'999, 'p')); });
  EXPECT_TRUE(turn_until([&] { return answered().size() == 5; }));
  for (std::thread* t : {&whole_p2, &rest_a2, &rest_waiting, &rest_p1}) t->join();
  EXPECT_EQ(answered(), (std::vector<std::string>{"/a1", "/a2", "/waiting", "/p2", "/p1"}));
  EXPECT_EQ(body_of(reply_of(waiting)), "/waiting 100000");
  EXPECT_EQ(body_of(reply_of(p2)), "/p2 40000");
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, ABodyThatWaitsTooLongForRoomIsTurnedAway) {
  const HttpLimits limits = small_limits();
  RoomLimits room = small_room(4, 150'000);
  room.wait_time = 200ms;
  serve(limits, room);
  core::Fd first = dial(port_);
  send_text(first, declared("/first", 100'000) + "x");
  std::this_thread::sleep_for(100ms);
  // The second cannot be read beside the first: after its wait it is told
  // so, although it goes on sending, and it is reported once.
  core::Fd second = dial(port_);
  std::thread sender([&] { send_until_closed(second, declared("/second", 100'000) + std::string(100'000, 'b')); });
  EXPECT_EQ(body_of(reply_of(second)), "no room");
  sender.join();
  EXPECT_EQ(reports(), (std::vector<std::string>{"serve.connection-failed: timed out waiting for room to read the body"}));
  // The first is still read whole.
  send_text(first, std::string(99'999, 'a'));
  EXPECT_EQ(body_of(reply_of(first)), "/first 100000");
  EXPECT_EQ(answered(), (std::vector<std::string>{"/second no room", "/first"}));
}

TEST_F(Room, AChunkedBodyHoldsRoomOnlyForWhatHasCome) {
  const HttpLimits limits = small_limits();
  RoomLimits room = small_room(8, 150'000);
  room.read_step = 4096;
  open(limits, room);
  // Three chunked bodies begin; none says how long it will be. Room is set
  // aside for what comes, a slice at a time, not for the largest body each
  // might become, so all three are read at once and a small request beside
  // them is answered.
  const std::pair<std::string_view, size_t> bodies[] = {{"/c1", 30'000}, {"/c2", 30'000}, {"/c3", 70'000}};
  std::vector<core::Fd> clients;
  for (auto [path, size] : bodies) {
    clients.push_back(dial(port_));
    send_text(clients.back(), chunked(path) + fmt::format("{:x}\r\n", size) + std::string(1000, 'c'));
  }
  core::Fd small = dial(port_);
  send_text(small, declared("/small", 3) + "abc");
  ASSERT_TRUE(turn_until([&] { return !answered().empty(); }));
  EXPECT_EQ(answered(), (std::vector<std::string>{"/small"}));
  EXPECT_EQ(body_of(reply_of(small)), "/small 3");
  EXPECT_LT(room_->held_bytes(), 20'000u);
  std::vector<std::thread> senders;
  for (size_t i = 0; i < clients.size(); ++i) {
    senders.emplace_back([&, i] { send_text(clients[i], std::string(bodies[i].second - 1000, 'c') + "\r\n0\r\n\r\n"); });
  }
  EXPECT_TRUE(turn_until([&] {
    EXPECT_LE(room_->held_bytes(), room.bytes);
    return answered().size() == 4;
  }));
  for (std::thread& t : senders) t.join();
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(body_of(reply_of(clients[i])), fmt::format("{} {}", bodies[i].first, bodies[i].second));
  }
  EXPECT_TRUE(reports().empty());
}

TEST_F(Room, ChunkedBodiesThatOutgrowTheRoomTogetherLetTheOlderFinish) {
  HttpLimits limits = small_limits();
  limits.drain_time = 100ms;  // what the turned-away client still sends is not waited for long
  RoomLimits room = small_room(4, 120'000);
  room.read_step = 4096;
  room.wait_time = 60s;
  open(limits, room);
  // Each declares a chunk of 100,000; together they cannot both be held.
  core::Fd older = dial(port_), younger = dial(port_);
  send_text(older, chunked("/older") + "186a0\r\n");
  std::thread first_half([&] { send_text(older, std::string(50'000, 'o')); });
  ASSERT_TRUE(turn_until([&] { return room_->held_bytes() >= 50'000; }));
  first_half.join();
  send_text(younger, chunked("/younger") + "186a0\r\n");
  std::thread most([&] { send_text(younger, std::string(80'000, 'y')); });
  // The younger one reads until the room is full, and waits.
  for (int i = 0; i < 100; ++i) room_->turn(10ms);
  most.join();
  EXPECT_TRUE(answered().empty());
  // Then the older one needs more room than is left: both wait, and nothing
  // under way would free any. The younger is turned away at once; the older finishes.
  std::thread second_half([&] { send_text(older, std::string(50'000, 'o') + "\r\n0\r\n\r\n"); });
  EXPECT_TRUE(turn_until([&] { return answered().size() == 2 && room_->guests() == 0; }));
  second_half.join();
  EXPECT_EQ(answered(), (std::vector<std::string>{"/younger no room", "/older"}));
  EXPECT_EQ(body_of(reply_of(older)), "/older 100000");
  EXPECT_EQ(body_of(reply_of(younger)), "no room");
  EXPECT_EQ(reports(), (std::vector<std::string>{"serve.connection-failed: no room left to read the rest of the body"}));
}

}  // namespace
}  // namespace gw::serve
