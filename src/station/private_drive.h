#pragma once
// The drive DOSBox mounts: a private directory, removed when DOSBox has ended, in
// which GP's directory is reached by a link at the DOS path (DOSBox follows it), or
// which is that link itself for the drive's root. A DOS program that writes anywhere
// else on the drive writes into the private directory.
//
// It is made in the user's runtime directory when that is the user's own at mode
// 700, else in TMPDIR or /tmp when no other user can rename or replace what is in
// them; and only where no directory above is open to others either (each owned by
// the user or root, and writable by no one else unless sticky), since whoever may
// rename a directory above may swap the whole path, and with it the TALUX.BAT that
// DOSBox runs.
#include <string>

#include "station/station_config.h"

namespace velomar::station {

// The directory to make the private drive in; empty when there is none (`refusal`
// then says so).
std::string PrivateParent(const Environment& env, std::string& refusal);

// Whether a directory and every one above it is closed to other users.
bool ClosedPathToOthers(const std::string& realDirectory);

class PrivateDrive {
 public:
  PrivateDrive() = default;
  ~PrivateDrive() { Remove(); }
  PrivateDrive(const PrivateDrive&) = delete;
  PrivateDrive& operator=(const PrivateDrive&) = delete;

  // Makes the directory in `parent`: the drive's root (`drive`, linking to
  // `gpDirectory`, or holding the directories of `belowRoot` with the link at the
  // last), and, when `txempty` is given, a folder `tools` holding TXEMPTY.COM. Empty,
  // or the refusal.
  std::string Make(const std::string& parent, const std::string& gpDirectory, const std::string& belowRoot,
                   const std::string& txempty);
  void Remove();

  const std::string& path() const { return path_; }
  std::string drivePath() const { return path_ + "/drive"; }
  std::string toolsPath() const { return path_ + "/tools"; }

 private:
  std::string path_;
};

}  // namespace velomar::station
