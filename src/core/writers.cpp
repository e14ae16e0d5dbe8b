#include "core/writers.h"

#include <stdexcept>
#include <string>

#include "core/notice.h"
#include "core/transfers.h"
#include "host/dos_errors.h"
#include "screen/console.h"

namespace velomar {

void InstallWriter(Program& p, int16_t phase, Writer writer) {
  if (phase <= kNoWriter || phase >= kWriterSlots) throw std::logic_error("no such write phase");
  p.writers[static_cast<std::size_t>(phase)] = writer;
}

void RunWriter(Program& p, int16_t phase) {
  p.state.redoCount = 0;
  for (;;) {
    Writer writer = phase > kNoWriter && phase < kWriterSlots ? p.writers[static_cast<std::size_t>(phase)] : nullptr;
    if (writer == nullptr) throw std::logic_error("no writer installed for write phase " + std::to_string(phase));
    try {
      writer(p);
      p.state.redoCount = 0;
      return;
    } catch (const RedoWriterTransfer& redo) {
      phase = redo.phase;
    }
  }
}

bool WriterMayBeRedone(const Program& p) {
  const int16_t phase = p.state.writePhase;
  const bool named = phase > kNoWriter && phase < kWriterSlots && p.writers[static_cast<std::size_t>(phase)];
  return named && p.state.redoCount < kMaxWriterRedos;
}

void RedoInterruptedWriter(Program& p) {
  if (!WriterMayBeRedone(p)) throw RestartPointTransfer{};
  ++p.state.redoCount;
  throw RedoWriterTransfer{p.state.writePhase};
}

// What is known of a lock held elsewhere is only that it is held: anyone who may open
// GP's directory can hold it, so after the wait the save goes on without it rather
// than let such a lock stop every save for good.
Save::Save(Program& p) : p_(p) {
  p.state.savedFiles.clear();
  SaveLock lock = p.disk.TryLockSave();
  if (lock == SaveLock::Busy) {
    ShowNotice(p, kSaveLockedNotice, false);
    const uint64_t deadline = p.adapter.NowMs() + static_cast<uint64_t>(kSaveWaitSeconds) * 1000;
    while ((lock = p.disk.TryLockSave()) == SaveLock::Busy && p.adapter.NowMs() < deadline) p.console.Pause(1);
  }
  if (lock == SaveLock::Busy) ShowNotice(p, "GP's directory is still locked! Saving without the lock....");
  if (lock == SaveLock::Unavailable) ShowNotice(p, "GP's directory cannot be locked! Saving without the lock....");
}

void Save::End() {
  const int code = p_.disk.FinishSave();
  if (code == 0) return;
  p_.state.saveIncomplete = true;
  ShowNotice(p_, std::string("GP's directory was not flushed: ") + dos::NameOf(code) + "! A crash may undo the save.");
}

Save::~Save() { p_.disk.FinishSave(); }

}  // namespace velomar
