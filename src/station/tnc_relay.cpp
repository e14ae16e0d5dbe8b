#include "station/tnc_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velomar::station {
namespace {

constexpr std::size_t kSaidAtMost = 4096;
// After DOSBox has ended: how long its last bytes, and the TNC's end, may take.
constexpr int kDrainMs = 1000;
// How long the program behind a port of this machine may take to accept.
constexpr int kAcceptMs = 2000;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// POLLIN (or POLLOUT) on fd within ms; false at the time's end.
bool Ready(int fd, short events, int ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    pollfd wait{fd, events, 0};
    const int ready = ::poll(&wait, 1, MillisecondsLeft(until));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

int ConnectWithin(const std::string& address, int port, int ms) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  bool made = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  if (!made && errno == EINPROGRESS && Ready(fd, POLLOUT, ms)) {
    int error = 0;
    socklen_t size = sizeof error;
    made = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  if (!made) ::close(fd);
  return made ? fd : -1;
}

// What the port says within ms, and whether it closes (or resets) meanwhile.
void Watch(TcpOpening& opening, int ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  char chunk[512];
  while (Ready(opening.fd, POLLIN, MillisecondsLeft(until))) {
    const ssize_t got = ::recv(opening.fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      if (opening.said.size() < kSaidAtMost) opening.said.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      opening.closed = true;
      return;
    }
  }
}

// A connection's end as /proc/net/tcp lists it (this network's, IPv4).
struct TcpEntry {
  bool found = false;
  long uid = -1;
  long inode = -1;  // 0 while the connection waits to be accepted
};

std::string ProcAddress(const sockaddr_in& at) {
  char text[16];
  // The kernel prints the address as the number its four bytes make in memory.
  std::snprintf(text, sizeof text, "%08X:%04X", at.sin_addr.s_addr, ntohs(at.sin_port));
  return text;
}

TcpEntry FindTcpEntry(const sockaddr_in& local, const sockaddr_in& remote) {
  std::ifstream table("/proc/net/tcp");
  const std::string wanted = ProcAddress(local) + " " + ProcAddress(remote);
  std::string line;
  while (std::getline(table, line)) {
    const std::size_t at = line.find(wanted);
    if (at == std::string::npos) continue;
    std::istringstream rest(line.substr(at + wanted.size()));
    std::string state, queues, timer, retransmits, timeout;
    TcpEntry entry;
    entry.found = static_cast<bool>(rest >> state >> queues >> timer >> retransmits >> entry.uid >> timeout >> entry.inode);
    if (entry.found) return entry;
  }
  return TcpEntry{};
}

// Whether the program behind a port of this machine has not taken the connection
// within 2 s (the system holds it for the program, which does not accept it:
// direwolf with its three KISS clients). A port elsewhere cannot be told: false.
bool Unaccepted(int fd) {
  sockaddr_in ours{}, theirs{};
  socklen_t size = sizeof ours;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &size) != 0) return false;
  size = sizeof theirs;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &size) != 0) return false;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kAcceptMs);
  for (;;) {
    const TcpEntry server = FindTcpEntry(theirs, ours);
    if (!server.found || server.inode != 0) return false;
    if (Clock::now() >= until) return true;
    ::usleep(50 * 1000);
  }
}

// Sends all of it; false (errno set) when the other end is gone.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
    } else if (errno == EAGAIN) {
      if (!Ready(fd, POLLOUT, 60000)) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

int LoopbackListener(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(at.sin_port);
  return fd;
}

void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The relay's side of the run, in its own process.
struct Ends {
  int listener;
  int port;  // the listener's
  int tnc;
  int control;
  int dosbox = -1;       // -1 before DOSBox connects, -2 once it has closed
  std::string toDosbox;  // what the TNC said before DOSBox connected
  std::string gone;      // how the TNC went away, when it did
};

void TncGone(Ends& ends, const std::string& how) {
  if (ends.gone.empty()) ends.gone = how;
  ::close(ends.tnc);
  ends.tnc = -1;
}

std::string Failed() { return std::string("its connection failed: ") + std::strerror(errno); }

void FromTnc(Ends& ends) {
  char chunk[4096];
  const ssize_t got = ::recv(ends.tnc, chunk, sizeof chunk, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) return TncGone(ends, got == 0 ? "it closed the connection" : Failed());
  if (ends.dosbox >= 0) {
    SendAll(ends.dosbox, chunk, static_cast<std::size_t>(got));
  } else if (ends.dosbox == -1) {
    ends.toDosbox.append(chunk, static_cast<std::size_t>(got));
  }
}

// False once DOSBox's side has closed.
bool FromDosbox(Ends& ends) {
  char chunk[4096];
  const ssize_t got = ::recv(ends.dosbox, chunk, sizeof chunk, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) {
    ::close(ends.dosbox);
    ends.dosbox = -2;
    return false;
  }
  if (ends.tnc >= 0 && !SendAll(ends.tnc, chunk, static_cast<std::size_t>(got))) TncGone(ends, Failed());
  return true;
}

// Only a program of this user's may take the TNC: another user's, connecting first
// to the relay's port, would otherwise send on the air in this user's name.
bool OwnConnection(int fd, int port) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  relay.sin_port = htons(static_cast<uint16_t>(port));
  const TcpEntry entry = FindTcpEntry(peer, relay);
  return !entry.found || entry.uid == static_cast<long>(::getuid());
}

void AcceptDosbox(Ends& ends) {
  ends.dosbox = ::accept4(ends.listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (ends.dosbox >= 0 && !OwnConnection(ends.dosbox, ends.port)) {
    ::close(ends.dosbox);
    ends.dosbox = -1;
  }
  if (ends.dosbox < 0) {
    ends.dosbox = -1;
    return;
  }
  ::close(ends.listener);
  ends.listener = -1;
  NoDelay(ends.dosbox);
  SendAll(ends.dosbox, ends.toDosbox.data(), ends.toDosbox.size());
  ends.toDosbox.clear();
}

// DOSBox has ended: what it sent last goes on, then the TNC hears the end.
void Finish(Ends& ends) {
  while (ends.dosbox >= 0 && Ready(ends.dosbox, POLLIN, kDrainMs) && FromDosbox(ends)) {
  }
  if (ends.tnc < 0) return;
  ::shutdown(ends.tnc, SHUT_WR);
  // Unread bytes at the close would make it a reset, which may drop the last sent.
  char chunk[4096];
  while (Ready(ends.tnc, POLLIN, 200) && ::recv(ends.tnc, chunk, sizeof chunk, 0) > 0) {
  }
  ::close(ends.tnc);
}

// The relay holds only its own ends: no copy of another connection of the
// process's (which would then never close) nor of its files.
void CloseAllBut(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

void RunRelay(Ends& ends, int report) {
  CloseAllBut({ends.listener, ends.tnc, ends.control, report});
  for (;;) {
    pollfd fds[3] = {{ends.control, POLLIN, 0},
                     {ends.dosbox >= 0 ? ends.dosbox : ends.listener, POLLIN, 0},
                     {ends.tnc, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[2].revents) FromTnc(ends);
    if (fds[1].revents && ends.dosbox >= 0) {
      FromDosbox(ends);
    } else if (fds[1].revents && ends.dosbox == -1) {
      AcceptDosbox(ends);
    }
  }
  Finish(ends);
  // The report is short: one write to the pipe takes it whole.
  while (::write(report, ends.gone.data(), ends.gone.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace

TcpOpening OpenTcpTnc(const std::vector<std::string>& addresses, int port, int connectMs, int watchMs) {
  TcpOpening opening;
  for (const std::string& address : addresses) {
    opening.address = address;
    opening.fd = ConnectWithin(address, port, connectMs);
    if (opening.fd < 0) continue;
    NoDelay(opening.fd);
    Watch(opening, watchMs);
    opening.unserved = !opening.closed && Unaccepted(opening.fd);
    if (opening.closed || opening.unserved) {
      ::close(opening.fd);
      opening.fd = -1;
    }
    return opening;
  }
  return opening;
}

Relay StartRelay(int tncFd, const std::string& early) {
  Relay relay;
  int control[2], report[2];
  const int listener = LoopbackListener(&relay.port);
  if (listener < 0 || ::pipe2(control, O_CLOEXEC) != 0) {
    ::close(tncFd);
    if (listener >= 0) ::close(listener);
    return relay;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    report[0] = report[1] = -1;
  } else {
    relay.pid = ::fork();
  }
  if (relay.pid < 0) {
    for (int fd : {tncFd, listener, control[0], control[1], report[0], report[1]})
      if (fd >= 0) ::close(fd);
    return relay;
  }
  if (relay.pid == 0) {
    ::close(control[1]);
    ::close(report[0]);
    Ends ends{listener, relay.port, tncFd, control[0], -1, early, ""};
    RunRelay(ends, report[1]);
    ::_exit(0);
  }
  for (int fd : {tncFd, listener, control[0], report[1]}) ::close(fd);
  relay.control = control[1];
  relay.report = report[0];
  return relay;
}

std::string EndRelay(Relay& relay) {
  if (relay.pid < 0) return "";
  ::close(relay.control);
  std::string said;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(relay.report, chunk, sizeof chunk)) != 0) {
    if (got > 0) said.append(chunk, static_cast<std::size_t>(got));
    else if (errno != EINTR) break;
  }
  ::close(relay.report);
  int status = 0;
  while (::waitpid(relay.pid, &status, 0) < 0 && errno == EINTR) {
  }
  relay.pid = -1;
  return said;
}

}  // namespace velomar::station
