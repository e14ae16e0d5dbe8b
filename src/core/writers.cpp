#include "core/writers.h"

#include <stdexcept>
#include <string>

#include "core/notice.h"
#include "core/transfers.h"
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

void RedoInterruptedWriter(Program& p) {
  const int16_t phase = p.state.writePhase;
  const bool named = phase > kNoWriter && phase < kWriterSlots && p.writers[static_cast<std::size_t>(phase)];
  if (named && ++p.state.redoCount <= kMaxWriterRedos) throw RedoWriterTransfer{phase};
  throw RestartPointTransfer{};
}

Save::Save(Program& p) : p_(p) {
  p.state.savedFiles.clear();
  SaveLock lock = p.disk.TryLockSave();
  if (lock == SaveLock::Busy) {
    ShowNotice(p, "Another VELOMAR is saving in this directory! Waiting for it....", false);
    const uint64_t deadline = p.adapter.NowMs() + static_cast<uint64_t>(kSaveWaitSeconds) * 1000;
    while ((lock = p.disk.TryLockSave()) == SaveLock::Busy && p.adapter.NowMs() < deadline) p.console.Pause(1);
  }
  if (lock == SaveLock::Busy) {
    ShowNotice(p, "Another VELOMAR is still saving! Nothing was written.");
    return;
  }
  if (lock == SaveLock::Unavailable) ShowNotice(p, "GP's directory cannot be locked! Saving without the lock....");
  mayWrite_ = true;
}

Save::~Save() { p_.disk.FinishSave(); }

}  // namespace velomar
