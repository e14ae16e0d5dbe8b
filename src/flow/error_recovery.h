#pragma once
// The one place where failures are decided: end with a message, clear read-only
// attributes and redo the interrupted writer, continue at the restart point, or skip
// the failed operation.
#include "core/program.h"

namespace velomar {

// How often a writer is redone while its file stays refused; after that the failure
// sends control to the restart point instead of looping for ever.
constexpr int kMaxWriterRedos = 3;

void OnError(Program& p, int code);

// Runs a writer at its call site, running it again from its first step each time
// the error handler asks for a redo.
void RunWriter(Program& p, void (*writer)(Program&));

}  // namespace velomar
