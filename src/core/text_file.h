#pragma once
// The program's file operations on its one channel. A failure raises its code; when
// the error handler skips it, the operation returns without storing a result.
#include <string>
#include <string_view>

#include "core/program.h"

namespace velomar {

void OpenForReading(Program& p, std::string_view name, LineEnds lineEnds = LineEnds::Dos);
// OpenForReading, except that a file that is not there is no failure: false then, with
// nothing raised and the channel closed.
bool OpenIfPresent(Program& p, std::string_view name, LineEnds lineEnds = LineEnds::Dos);
void OpenForWriting(Program& p, std::string_view name);
// The end-of-file test; true when it failed and was skipped.
bool AtEndOfFile(Program& p);
// Reads one line into `line`, which keeps its value when the read fails.
void ReadLine(Program& p, std::string& line);
void WriteLine(Program& p, std::string_view text);
void CloseAllFiles(Program& p);
// DOS's "attrib *.* -r": the owner's write permission for the regular files of the
// directory itself (no symlink followed, nothing through a shell).
void ClearReadOnlyAttributes(Program& p);

// The program-level ends: they do not return.
[[noreturn]] void EndProgram(Program& p);
[[noreturn]] void RestartProgram(Program& p);

}  // namespace velomar
