#include "gw/serve/waiting_room.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gw/i18n/error_text.h"
#include "gw/serve/http_server.h"

namespace gw::serve {
namespace {

using namespace std::chrono_literals;

/// A client of a listener on this machine's loopback port; its reads and
/// writes give up after 10 s, so a server that never answers fails the test instead of hanging it.
core::Fd dial(uint16_t port) {
  core::Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  timeval patience{10, 0};
  ::setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ::setsockopt(client.fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  return client;
}

void send_text(const core::Fd& client, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(client.fd, text.data(), text.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    text.remove_prefix(static_cast<size_t>(n));
  }
}

/// Everything the server sends until it closes (or 10 s of silence).
std::string reply_of(const core::Fd& client) {
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(client.fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

/// Whether the server has closed the connection (without a byte); false
/// when it is still open and silent.
bool closed_now(const core::Fd& client) {
  char byte;
  return ::recv(client.fd, &byte, 1, MSG_DONTWAIT) == 0;
}

std::string reply_for(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string body_of(const std::string& reply) {
  size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

/// A room over a fresh listener. What it answered and reported is recorded;
/// the answer to a request is its path, then its body's length.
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
  HttpLimits limits;
  limits.max_body = 100'000;
  limits.max_line = 100;
  RoomLimits room;
  room.guests = 4;
  room.bytes = 150'000;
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
    std::string request = "POST /api HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + std::string(300'000, 'x');
    std::string_view left = request;
    while (!left.empty()) {
      ssize_t n = ::send(client.fd, left.data(), left.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      left.remove_prefix(static_cast<size_t>(n));
    }
  });
  EXPECT_EQ(body_of(reply_of(client)), "too big");
  writer.join();
  EXPECT_TRUE(reports().empty());
}

}  // namespace
}  // namespace gw::serve
