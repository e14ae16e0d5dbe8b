#pragma once
// The program's shared state, owned by the program flow for the whole run, and the
// references to the console, the file channel and the machine beneath.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/disk.h"
#include "pc/pc.h"

namespace velomar {

class Console;  // screen/console.h: the program draws and reads keys through it

struct Settings {
  std::string portText;  // the port line as read from the settings file
  int16_t comPort = 0;   // 1 to 4 when valid, 0 when none has been set
  std::string callsign;
  std::string gpDirectory;
  std::string gpExecutable;
};

constexpr int kLineTableSlots = 251;

struct Program;

// A writer: a routine that rewrites a whole file from memory, so that running it
// again from its first step is harmless (core/writers.h).
using Writer = void (*)(Program&);
// The writer table's slots, one for each WritePhase value (0 names none).
constexpr int kWriterSlots = 3;

// The file whose open, write or close failed, for the error handler's notice.
struct FailedFile {
  std::string name;
  bool writing = false;
  bool damaged = false;  // changed in place and not written whole (Disk::FileMayBeDamaged)
};

// Every variable of the program: empty texts and zero numbers at each start.
struct ProgramState {
  Settings settings;
  std::string commandTail;
  int16_t menuChoice = 0;
  int16_t lastError = 0;
  int16_t writePhase = 0;
  std::optional<std::vector<std::string>> menuItems;  // does not exist until built
  std::array<std::string, kLineTableSlots> lineTable;
  int redoCount = 0;          // read-only fixes tried for the writer in progress
  bool commandLineRan = false;  // the command-line action has been started once
  std::optional<FailedFile> failedFile;  // set while a file's failure is being raised
  std::vector<std::string> savedFiles;   // the files written whole since the save began
  bool saveIncomplete = false;           // a save left a file unwritten, and said so
};

struct Program {
  Program(Console& con, Disk& files, Adapter& machineAdapter, Pc& machine)
      : console(con), disk(files), adapter(machineAdapter), pc(machine) {}

  ProgramState state;
  Console& console;
  Disk& disk;
  Adapter& adapter;
  Pc& pc;

  // The DOS command tail the program was started with (before capture).
  std::string rawCommandTail;

  // The handler every failing operation reaches; installed by the start-up.
  std::function<void(Program&, int)> errorHandler;
  // The writers by the WritePhase value each sets; installed by the start-up.
  std::array<Writer, kWriterSlots> writers{};
  bool inErrorHandler = false;

  Settings& settings() { return state.settings; }
};

// Hands a failure to the installed error handler. Returns when the handler decides
// to skip the failed operation; otherwise the handler transfers control and this
// does not return. A failure while the handler runs stops the program (FatalFailure).
void Raise(Program& program, int code);

}  // namespace velomar
