// libgit2's remote transports with the program's stand-ins for SSH and
// Kerberos in place: a remote operation must fail with an error, never crash
// or hang, whichever of them libgit2 reaches.
#include <arpa/inet.h>
#include <git2.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "gw/history/git.h"
#include "gw/history/test_repo.h"

namespace gw::cli {
namespace {

// A loopback server giving every connection the same reply (none for an
// empty one) until it is destroyed.
class Server {
 public:
  explicit Server(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) return;
        char buf[4096];
        (void)::recv(conn, buf, sizeof buf, 0);
        if (!reply_.empty()) (void)::send(conn, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        ::close(conn);
      }
    });
  }
  ~Server() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Offers the "default" (Kerberos) credential whenever the server allows it.
int default_credential(git_credential** out, const char*, const char*, unsigned int allowed, void*) {
  if (allowed & GIT_CREDENTIAL_DEFAULT) return git_credential_default_new(out);
  return GIT_PASSTHROUGH;
}

TEST(RemoteStandins, RemoteOperationsFailCleanly) {
  history::ensure_git_started();
  history::testing::TestRepo repo;
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, repo.dir().c_str()), 0);
  Server ssh("");
  Server negotiate(
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const std::string ssh_port = std::to_string(ssh.port());
  struct Case {
    std::string url;
    const char* says;  // part of the error text
  };
  const Case cases[] = {
      {"ssh://git@127.0.0.1:" + ssh_port + "/project.git", "SSH"},
      {"ssh://127.0.0.1:" + ssh_port + "/~/project.git", "SSH"},
      // The HTTP transport reaches for GSSAPI when the server asks for it.
      {"http://127.0.0.1:" + std::to_string(negotiate.port()) + "/project.git", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    git_remote* remote = nullptr;
    ASSERT_EQ(git_remote_create_anonymous(&remote, raw, c.url.c_str()), 0);
    git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
    callbacks.credentials = default_credential;
    int rc = git_remote_connect(remote, GIT_DIRECTION_FETCH, &callbacks, nullptr, nullptr);
    EXPECT_LT(rc, 0);
    const git_error* e = git_error_last();
    ASSERT_NE(e, nullptr);
    std::string message = e->message;
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    git_remote_free(remote);
  }
  git_repository_free(raw);
}

}  // namespace
}  // namespace gw::cli
