#pragma once
// The system's writers: the table that names each by the WritePhase value it sets,
// the loop that runs one at its call site and redoes it after its file was fixed,
// and the save, which makes the writes of one setup one unit among all VELOMARs in
// the directory.
#include <cstdint>

#include "core/program.h"

namespace velomar {

// The values WritePhase holds, as the system defines them. Each writer sets its own
// as its first step and kNoWriter as its last.
constexpr int16_t kNoWriter = 0;
constexpr int16_t kGpConfigWriter = 1;  // RewriteGpConfig
constexpr int16_t kSettingsWriter = 2;  // WriteSettingsFile

// How often a writer is redone while its file stays refused; after that the failure
// sends control to the restart point instead of looping for ever.
constexpr int kMaxWriterRedos = 3;

// Names the writer for a WritePhase value (done once by the start-up).
void InstallWriter(Program& p, int16_t phase, Writer writer);

// Runs the writer named by `phase`, running the writer that the redo names from its
// first step again each time the error handler asks for one.
void RunWriter(Program& p, int16_t phase);

// The redo course of the error handler: the writer that WritePhase names runs again
// from its first step in place of the routine that failed; with no writer in
// progress, or after kMaxWriterRedos redos of one call of RunWriter, the restart
// point.
[[noreturn]] void RedoInterruptedWriter(Program& p);

// Whether RedoInterruptedWriter would redo a writer now (rather than go to the
// restart point).
bool WriterMayBeRedone(const Program& p);

// How long a save waits for another VELOMAR saving in the same directory.
constexpr int kSaveWaitSeconds = 60;
// What a save says while another VELOMAR holds the lock.
constexpr char kSaveLockedNotice[] = "GP's directory is locked, another VELOMAR may be saving! Waiting for it....";

// A save in progress: holds the directory's save lock from its construction to its
// end, so that another VELOMAR's writes never come between this one's, and ends the
// save (Disk::FinishSave) at its end. When the lock is held elsewhere, says so and
// waits up to kSaveWaitSeconds; when it is still held after that (by a VELOMAR that
// stopped, or by anyone else who may open the directory), says so and saves without
// it, as where no lock can be taken at all.
class Save {
 public:
  explicit Save(Program& p);
  ~Save();
  Save(const Save&) = delete;
  Save& operator=(const Save&) = delete;
  // Ends the save after its writers: a directory that could not be flushed (its
  // renames may not outlast a crash) is told. A save cut short ends without it.
  void End();

 private:
  Program& p_;
};

}  // namespace velomar
