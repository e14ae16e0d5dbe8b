#include "terminal/any_key.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace velomar {

void WaitForAnyKey(int settleMs) {
  tcflush(STDIN_FILENO, TCIFLUSH);
  int timeoutMs = -1;  // no limit until the first byte has come
  for (;;) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;  // the key's bytes have all come
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // closed
    timeoutMs = settleMs;
  }
}

}  // namespace velomar
