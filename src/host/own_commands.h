#pragma once
// Where the program's own commands (the ones that run GP's DOS programs in DOSBox)
// are, found from where the program itself is.
#include <string>

namespace velomar {

// The folder below the install prefix that holds the DOSBox commands.
constexpr char kOwnCommandsBelowPrefix[] = "lib/velomar/dosbox";

// The program's own command folder: lib/velomar/dosbox beside the bin folder the
// program runs from (any install prefix), or, in a build tree, the build's
// dosbox/bin. Empty when neither is there.
std::string OwnCommandFolder();

// The same, for a program at `exe` (a path, links resolved).
std::string OwnCommandFolderOf(const std::string& exe);

}  // namespace velomar
