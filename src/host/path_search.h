#pragma once
// The directories a command name is looked for in, from a PATH value, in order: an
// empty entry is the current directory, and with PATH unset the C library's
// default (/bin:/usr/bin), as execvp and posix_spawnp search.
#include <string>
#include <vector>

namespace velomar {

std::vector<std::string> PathDirectories(const char* path);

}  // namespace velomar
