#pragma once
// The TNC that "talux -N" and "talux +N" attach DOSBox's COM N to, checked before
// DOSBox starts (DOSBox itself goes on without COM N and says so only in its log):
// a terminal device the user may open that is nobody's terminal to type in, or a
// TCP port (tcp:HOST:PORT, a sound-card modem's or a networked TNC's KISS port) that
// answers. And what DOSBox's own config files make COM N when no TNC is named.
#include <string>
#include <vector>

#include "station/station_config.h"

namespace velomar::station {

struct TncVerdict {
  // What DOSBox's serialN is set to: "directserial realport:.." and the device's
  // real path (DOSBox puts /dev/ in front), or "nullmodem server:ADDRESS port:PORT
  // transparent:1", the one form that passes every byte as it is.
  std::string serial;
  std::string refusal;  // when not empty, why the TNC cannot be COM `port`
  // tcp:HOST:PORT: the one connection to the port that this run has (the check's is
  // DOSBox's, through a relay: see tnc_relay.h), open, the caller's to close; and
  // what the port said when it was opened.
  int connection = -1;
  std::string said;
  bool ok() const { return refusal.empty(); }
};

// `tnc` must be set (by the file or VELOMAR_TNC); `port` is 1 to 4.
TncVerdict CheckTnc(const Setting& tnc, int port);
// Its two halves: a device (an absolute path), and tcp:HOST:PORT.
TncVerdict CheckDeviceTnc(const Setting& tnc, int port);
TncVerdict CheckTcpTnc(const Setting& tnc, int port);
// What DOSBox's serialN is for a TCP port.
std::string TcpSerial(const std::string& address, int port);

// What DOSBox's own settings make serialN.
enum class SerialKind { Dummy, Disabled, Other };
struct DosboxSerial {
  SerialKind kind = SerialKind::Dummy;
  std::string value;  // as the last file that sets it gives it, or DOSBox's default
};

// The config files DOSBox reads, in its order: the user's own (~/.dosbox/dosbox-*.conf)
// unless a dosbox.conf in the current directory takes its place, then dosbox_conf.
std::vector<std::string> DosboxConfigFiles(const StationConfig& config, const Environment& env);
// serialN as those files leave it; a file that cannot be read counts as empty.
DosboxSerial DosboxSerialOf(int port, const std::vector<std::string>& files);

}  // namespace velomar::station
