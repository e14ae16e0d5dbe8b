#include "core/text_file.h"

#include <algorithm>

#include "core/transfers.h"
#include "host/dos_errors.h"

namespace velomar {
namespace {

void Check(Program& p, int code) {
  if (code != 0) Raise(p, code);
}

// A failure of a named file's open, write or close: the error handler may say which
// file it was.
void CheckFile(Program& p, int code, bool writing) {
  if (code == 0) return;
  p.state.failedFile = FailedFile{p.disk.fileName(), writing, writing && p.disk.FileMayBeDamaged()};
  struct Reset {
    Program& p;
    ~Reset() { p.state.failedFile.reset(); }
  } reset{p};
  Raise(p, code);
}

}  // namespace

void OpenForReading(Program& p, std::string_view name, LineEnds lineEnds) {
  CheckFile(p, p.disk.OpenForReading(name, lineEnds), false);
}

bool OpenIfPresent(Program& p, std::string_view name, LineEnds lineEnds) {
  const int code = p.disk.OpenForReading(name, lineEnds);
  if (code == dos::kFileNotFound) return false;
  CheckFile(p, code, false);
  return true;
}

void OpenForWriting(Program& p, std::string_view name) { CheckFile(p, p.disk.OpenForWriting(name), true); }

bool AtEndOfFile(Program& p) {
  bool atEnd = true;
  Check(p, p.disk.AtEnd(atEnd));
  return atEnd;
}

void ReadLine(Program& p, std::string& line) { Check(p, p.disk.ReadLine(line)); }

void WriteLine(Program& p, std::string_view text) {
  // A file whose write failed fails every later line the same way; only the first
  // failure is the file's news.
  if (p.disk.IsWriting() && !p.disk.WriteHasFailed()) {
    CheckFile(p, p.disk.WriteLine(text), true);
  } else {
    Check(p, p.disk.WriteLine(text));
  }
}

void CloseAllFiles(Program& p) {
  if (p.disk.IsWriting()) {
    const bool written = !p.disk.WriteHasFailed();
    const int code = p.disk.CloseAll();
    std::vector<std::string>& saved = p.state.savedFiles;
    if (code == 0 && written && std::find(saved.begin(), saved.end(), p.disk.fileName()) == saved.end())
      saved.push_back(p.disk.fileName());
    CheckFile(p, code, true);
  } else {
    Check(p, p.disk.CloseAll());
  }
}

void ClearReadOnlyAttributes(Program& p) { Check(p, p.disk.ClearReadOnly()); }

void EndProgram(Program& p) {
  p.disk.CloseAll();
  throw EndProgramTransfer{};
}

void RestartProgram(Program& p) {
  p.disk.CloseAll();
  throw RestartProgramTransfer{};
}

}  // namespace velomar
