#pragma once
// A list of directories as POSIX environment variables hold them (PATH,
// TERMINFO_DIRS): names between colons, where an empty name stands for a default
// that the caller gives.
#include <string>
#include <string_view>
#include <vector>

namespace velomar {

inline std::vector<std::string> SplitDirectoryList(std::string_view list, std::string_view empty) {
  std::vector<std::string> dirs;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view dir = list.substr(start, end - start);
    dirs.emplace_back(dir.empty() ? empty : dir);
    start = end + 1;
  }
  return dirs;
}

}  // namespace velomar
