#include "host/path_search.h"

#include <algorithm>

namespace velomar {

std::vector<std::string> PathDirectories(const char* path) {
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    out.push_back(end == start ? "." : dirs.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace velomar
