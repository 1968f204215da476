// A client on this machine's loopback interface, for the tests that drive the
// local server's waiting room over real sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "gw/core/fd.h"

namespace gw::serve::testing {

/// A client of a listener on this machine's loopback port; its reads and
/// writes give up after 10 s, so a server that never answers fails the test instead of hanging it.
inline core::Fd dial(uint16_t port) {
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

inline void send_text(const core::Fd& client, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(client.fd, text.data(), text.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    text.remove_prefix(static_cast<size_t>(n));
  }
}

/// Sends as much of `text` as the server takes: it may answer and close
/// while the client still sends, which ends the sending.
inline void send_until_closed(const core::Fd& client, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(client.fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

/// Everything the server sends until it closes (or 10 s of silence).
inline std::string reply_of(const core::Fd& client) {
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(client.fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

/// Whether the server has closed the connection (without a byte); false
/// when it is still open and silent.
inline bool closed_now(const core::Fd& client) {
  char byte;
  return ::recv(client.fd, &byte, 1, MSG_DONTWAIT) == 0;
}

/// The body of a whole reply: what follows its blank line.
inline std::string body_of(const std::string& reply) {
  size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

}  // namespace gw::serve::testing
