#pragma once
// A TNC on a TCP port gets one connection per run, this one, and DOSBox reaches it
// through a relay on the loopback. So:
// - a port that serves one client and ends (socat TCP-LISTEN without fork) is not
//   used up by a check before DOSBox's own connection: there is no other;
// - a port that answers and closes at once, or says that it is busy (ser2net's
//   "Port already in use"), is known before DOSBox starts, with what it said
//   (DOSBox would hand those words to GP's driver as the TNC's, then run on
//   without a TNC);
// - a TNC that goes away during the run is known to the relay, which keeps DOSBox's
//   side open (DOSBox would only log "Disconnected.") and says so after the run.
// The relay passes every byte as it is, each way, as soon as it comes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace velomar::station {

struct TcpOpening {
  int fd = -1;          // the connection, or -1
  std::string address;  // the address that answered (the last one tried when none did)
  std::string said;     // what the port sent within the watch, as it came
  bool closed = false;  // whether it closed the connection within the watch
  bool unserved = false;  // a port of this machine whose program did not take it
};

// Connects to each address in turn, each for `connectMs` at most, and watches the
// first that answers for `watchMs`. No address answered: fd -1. It answered and
// closed at once: closed, with what it said, and fd -1. A port of this machine whose
// program has not accepted the connection by then: unserved, and fd -1.
TcpOpening OpenTcpTnc(const std::vector<std::string>& addresses, int port, int connectMs, int watchMs);

struct Relay {
  pid_t pid = -1;
  int port = 0;          // where DOSBox connects, on 127.0.0.1
  int control = -1;      // closing it ends the relay
  int report = -1;       // the relay's last word: empty, or how the TNC went away
};

// Starts the relay between `tncFd` (closed here) and one connection on a port of
// 127.0.0.1; what the TNC said before (`early`) goes first to DOSBox. pid -1 when
// it cannot be started.
Relay StartRelay(int tncFd, const std::string& early);

// Ends the relay once DOSBox has ended (what DOSBox sent last is passed on first):
// empty when the TNC stayed, else how it went away ("it closed the connection",
// or "its connection failed: " and the system's reason).
std::string EndRelay(Relay& relay);

}  // namespace velomar::station
