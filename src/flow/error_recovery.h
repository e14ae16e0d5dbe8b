#pragma once
// The one place where failures are decided: end with a message, clear read-only
// attributes and redo the interrupted writer, continue at the restart point, or skip
// the failed operation.
#include "core/program.h"

namespace velomar {

void OnError(Program& p, int code);

// The first step of every program start: OnError becomes the error handler, and the
// writer table names the writers it redoes (RewriteGpConfig for WritePhase 1,
// WriteSettingsFile for 2).
void InstallErrorRecovery(Program& p);

}  // namespace velomar
