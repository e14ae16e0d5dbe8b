#pragma once
// The GP directory as DOSBox is to see it: the DOS path of velomar.cfg's line 10, read
// by the program's own settings reader, and the checks that it is a DOS directory
// that DOSBox can mount and reach with a cd line.
#include <optional>
#include <string>

namespace velomar::station {

struct GpDirectory {
  std::string dosPath;  // such as C:\GP or D:\ (upper case, blanks cut)
  std::string refusal;  // when not empty, why no DOS path could be read
  char Drive() const { return dosPath[0]; }
  // The directories below the drive's root, joined by backslashes ("HAM\GP", or empty).
  std::string BelowRoot() const;
};

// Reads the GP directory from the settings file in `directory` as the program does
// (C:\GP when there is none, when it has fewer than 10 lines, when line 10 is blank,
// or when the file is larger than the program reads).
GpDirectory ReadGpDirectory(const std::string& directory);

// What keeps the DOS path from being given to DOSBox, as the end of the sentence
// that begins "the GP directory "X" (velomar.cfg line 10) ", with what to enter
// instead; none when it is a DOS directory.
std::optional<std::string> GpDirectoryProblem(const std::string& dosPath);

}  // namespace velomar::station
