// The one connection to a TNC's TCP port: what the opening watch tells of a port,
// and the relay that DOSBox reaches it through.
#include "station/tnc_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace velomar::station {
namespace {

// A TCP port on 127.0.0.1 whose one accepted connection `serve` gets (and closes).
class Server {
 public:
  // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
  // back. The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns, even if accept has not run yet.
  explicit Server(std::function<void(int)> serve) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    // The thread takes its own copy of serve, since the constructor's parameter is gone before a
    // connection comes.
    thread_ = std::thread([this, serve] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      // accept fails when the destructor shuts down a listener nobody connected to; serve is then
      // left out.
      if (fd >= 0) serve(fd);
      if (fd >= 0) ::close(fd);
    });
  }
  // The shutdown wakes a thread still waiting in accept, and the listener is closed only after the
  // join, when the thread no longer uses it. The join also waits for serve to end, so a test
  // closes its own end first, or a serve in Take holds it up until the time limit.
  ~Server() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return fd;
}

// Reads until `size` bytes came, the other end closed, or 5 s passed.
std::string Take(int fd, std::size_t size) {
  std::string got;
  char chunk[1024];
  while (got.size() < size) {
    pollfd wait{fd, POLLIN, 0};
    // The 5 s count anew for each wait, so a slow but steady sender is not cut off.
    if (::poll(&wait, 1, 5000) != 1) break;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    // A chunk is taken whole, so more than `size` bytes can come back.
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// MSG_NOSIGNAL makes a write to a closed connection an error and not a SIGPIPE that would end the
// test program.
void Say(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// 512 bytes: each value twice, with 255 followed by 0 in the middle. A relay that stops at a NUL
// or gives some value a meaning of its own would change them.
std::string EveryByte() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all + all;
}

TEST(TcpTncOpening, WhatThePortDoesInItsFirstMoments) {
  struct Case {
    const char* name;
    std::function<void(int)> serve;
    bool open;
    bool closed;
    std::string said;
  };
  const Case cases[] = {
      {"busy, as ser2net says it", [](int fd) { Say(fd, "Port already in use\r\n"); }, false, true,
       "Port already in use\r\n"},
      {"closed at once without a word", [](int) {}, false, true, ""},
      {"silent and open, as a KISS port is",
       [](int fd) { Take(fd, 1); }, true, false, ""},
      {"a greeting, then open", [](int fd) { Say(fd, "hello\r\n"); Take(fd, 1); }, true, false, "hello\r\n"},
  };
  for (const Case& c : cases) {
    Server server(c.serve);
    TcpOpening opening = OpenTcpTnc({"127.0.0.1"}, server.port(), 3000, 300);
    EXPECT_EQ(opening.fd >= 0, c.open) << c.name;
    EXPECT_EQ(opening.closed, c.closed) << c.name;
    EXPECT_EQ(opening.said, c.said) << c.name;
    // Closing this end also ends the Take in serve, so the server's destructor need not wait out
    // its 5 s.
    if (opening.fd >= 0) ::close(opening.fd);
  }
}

TEST(TcpTncOpening, APortWhoseProgramDoesNotAcceptIsUnserved) {
  // A listener whose program never accepts: the system takes the connection for it.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  TcpOpening opening = OpenTcpTnc({"127.0.0.1"}, ntohs(at.sin_port), 3000, 100);
  // Unserved is a result of its own, apart from closed: the connection was made and nobody ended
  // it.
  EXPECT_TRUE(opening.unserved);
  EXPECT_FALSE(opening.closed);
  EXPECT_EQ(opening.fd, -1);
  ::close(listener);
  // One that accepts is served.
  Server served([](int fd) { Take(fd, 1); });
  TcpOpening taken = OpenTcpTnc({"127.0.0.1"}, served.port(), 3000, 100);
  // This server is just as silent, so silence alone must not make a port unserved.
  EXPECT_FALSE(taken.unserved);
  EXPECT_GE(taken.fd, 0);
  ::close(taken.fd);
}

TEST(TcpTncOpening, EveryAddressIsTriedInTurn) {
  Server server([](int fd) { Take(fd, 1); });
  // Nothing listens on 127.0.0.2 (the listener has 127.0.0.1 alone).
  TcpOpening opening = OpenTcpTnc({"127.0.0.2", "127.0.0.1"}, server.port(), 3000, 100);
  EXPECT_GE(opening.fd, 0);
  EXPECT_EQ(opening.address, "127.0.0.1");
  ::close(opening.fd);
  // The same port on two addresses without a listener: a refusal is not counted as closed, and the
  // address told is the last one tried.
  TcpOpening none = OpenTcpTnc({"127.0.0.2", "127.0.0.3"}, server.port(), 3000, 100);
  EXPECT_EQ(none.fd, -1);
  EXPECT_FALSE(none.closed);
  EXPECT_EQ(none.address, "127.0.0.3");
}

TEST(TncRelay, PassesEveryByteBothWaysAndWhatCameFirst) {
  const std::string all = EveryByte();
  std::string tncGot;
  {
    // The inner block makes the server's destructor join its thread before tncGot is compared
    // below; without it the thread could still be writing the string.
    Server tnc([&](int fd) {
      Say(fd, "early");
      Say(fd, all);
      tncGot = Take(fd, all.size() + 1);  // until the relay's end closes it
    });
    TcpOpening opening = OpenTcpTnc({"127.0.0.1"}, tnc.port(), 3000, 200);
    ASSERT_GE(opening.fd, 0);
    // Bytes read during the opening are no longer in the socket, so the relay is given them to
    // pass on ahead of the rest.
    Relay relay = StartRelay(opening.fd, opening.said);
    ASSERT_GT(relay.pid, 0);
    const int dosbox = Connect(relay.port);
    EXPECT_EQ(Take(dosbox, 5 + all.size()), "early" + all);
    Say(dosbox, all);
    ::close(dosbox);  // DOSBox ends right after its last write
    // An empty answer means the TNC's side did not go away first. The bytes written just before
    // the close must still reach the TNC.
    EXPECT_EQ(EndRelay(relay), "");
  }
  EXPECT_EQ(tncGot, all);
}

TEST(TncRelay, ATncThatGoesAwayIsToldAndDosboxKeepsItsLine) {
  Server tnc([](int fd) { Take(fd, 3); });  // takes three bytes, then closes
  TcpOpening opening = OpenTcpTnc({"127.0.0.1"}, tnc.port(), 3000, 100);
  ASSERT_GE(opening.fd, 0);
  Relay relay = StartRelay(opening.fd, opening.said);
  const int dosbox = Connect(relay.port);
  Say(dosbox, "abc");
  ::usleep(300 * 1000);
  Say(dosbox, "into nothing");
  pollfd wait{dosbox, POLLIN, 0};
  // A closed line would be readable at once (end of file) and make poll return 1; 0 means that
  // nothing happened.
  EXPECT_EQ(::poll(&wait, 1, 300), 0) << "DOSBox's side was closed";
  ::close(dosbox);
  EXPECT_EQ(EndRelay(relay), "it closed the connection");
}

TEST(TncRelay, AnotherUsersConnectionIsNotTheTncs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
  Server tnc([](int fd) { Say(fd, "frames"); Take(fd, 1); });
  TcpOpening opening = OpenTcpTnc({"127.0.0.1"}, tnc.port(), 3000, 100);
  ASSERT_GE(opening.fd, 0);
  Relay relay = StartRelay(opening.fd, opening.said);
  const pid_t other = ::fork();
  // The child leaves by _exit, so it runs none of the parent's test or cleanup code.
  if (other == 0) {
    // nobody connects first, and would read the TNC's frames
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = Connect(relay.port);
    ::_exit(Take(fd, 6).empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(other, &status, 0);
  // Status 1 means bytes arrived, 2 that the user could not be changed; neither passes.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user's connection got the TNC's bytes";
  const int dosbox = Connect(relay.port);
  // All six bytes are still there: the other user's connection used up neither them nor the relay.
  EXPECT_EQ(Take(dosbox, 6), "frames");
  ::close(dosbox);
  EndRelay(relay);
}

}  // namespace
}  // namespace velomar::station
