#pragma once
// The program on an emulated PC with nobody at it: the headless adapter's keyboard
// script and fake clock, the disk in the current directory, and the program's own
// error handling and writers. For the command-line options that read or write GP's
// files through the program's own code without taking a terminal.
#include <string>

#include "core/program.h"
#include "headless/headless_adapter.h"
#include "screen/console.h"

namespace velomar::station {

struct OfflineProgram {
  OfflineProgram();
  OfflineProgram(const OfflineProgram&) = delete;
  OfflineProgram& operator=(const OfflineProgram&) = delete;

  // Reads velomar.cfg as the program does at its start, and makes the settings usable
  // as the start-up does. The DOS code of the reading: 0 when it was read, 53 (File
  // not found) when there is none, another when it could not be read whole.
  int LoadStoredSettings();
  // The same, changing nothing: a failure of the reading is noted and skipped, never
  // mended (the program's read-only fix would give GP's files their owner's write
  // permission); the error handler is the program's again afterwards.
  int LoadStoredSettingsChangingNothing();

  Pc pc;
  HeadlessAdapter adapter{pc};
  Console console{pc, adapter};
  Disk disk{"."};
  Program program{console, disk, adapter, pc};
  // Every text the screen was given and every line typed, "\n" ending each line.
  std::string transcript;
};

}  // namespace velomar::station
