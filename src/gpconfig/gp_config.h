#pragma once
// The GP configuration rewrite: the callsign, port and directory lines of GP's two
// configuration files are replaced from the settings; every other line goes back
// unchanged and in its place, every line ended by CR LF.
#include <optional>
#include <string>
#include <string_view>

#include "core/program.h"

namespace velomar {

constexpr char kConfig1200[] = "config.1k2";
constexpr char kConfig9600[] = "config.9k6";

// The replacement for a line that begins with one of the seven keys (compared in
// upper case from the first character), or none.
std::optional<std::string> ReplacementLine(std::string_view line, const Settings& settings);

// The sub-directory key lines the settings view shows, slots 3 to 7 of the line
// table: the key prefix and the line written for it.
struct DirectoryKey {
  int slot;
  const char* prefix;
  const char* name;
  const char* subdirectory;
};
extern const DirectoryKey kDirectoryKeys[5];
std::string DirectoryLine(const DirectoryKey& key, const std::string& gpDirectory);

// True when the line begins with the prefix, letters a to z folded to upper case.
bool HasKeyPrefix(std::string_view line, std::string_view prefix);

void RewriteGpConfig(Program& p);

}  // namespace velomar
