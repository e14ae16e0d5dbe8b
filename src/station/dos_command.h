#pragma once
// GP's DOS programs under DOSBox: the commands talux (TALUX, GP's TNC driver), tovik
// (TOVIK, GP's configuration editor) and readme (README, GP's help viewer) are this
// program by another name. Run in GP's directory, each starts DOSBox with that
// directory at the DOS path of the GP directory setting (velomar.cfg line 10, C:\GP
// when empty), runs the DOS program there with the arguments given, and ends DOSBox.
// "talux -N ..." and "talux +N ..." attach DOSBox's COM N to the TNC of velomar.conf
// or VELOMAR_TNC, and add a line to runs.log.
//
// Everything is checked before DOSBox starts: a refusal is one line on standard error
// and exit status 2 (127 when there is no DOSBox), with nothing started and nothing
// written. Otherwise the exit status is DOSBox's, which does not hand back the DOS
// program's; when it is not 0, one line says where DOSBox's messages are. A hangup,
// Ctrl-C, Ctrl-\ or TERM ends DOSBox and then the command by that signal.
#include <string>

namespace velomar::station {

// Whether a program called by this name (argv[0]'s last part) is a DOSBox command.
bool IsDosCommand(const std::string& name);

// Runs the DOSBox command `name` with argv[1] on; returns the exit status.
int RunDosCommand(const std::string& name, int argc, char** argv);

}  // namespace velomar::station
