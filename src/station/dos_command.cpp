#include "station/dos_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/text_rules.h"
#include "station/command_checks.h"
#include "station/dosbox_log.h"
#include "station/dosbox_process.h"
#include "station/gp_directory.h"
#include "station/private_drive.h"
#include "station/run_log.h"
#include "station/shown.h"
#include "station/station_config.h"
#include "station/tnc_check.h"
#include "station/tnc_relay.h"
#include "station/txempty.h"

namespace velomar::station {
namespace {

constexpr int kRefused = 2;
constexpr int kNoDosbox = 127;

// Everything one run of a command knows, as the checks find it.
struct DosRun {
  std::string me;       // talux, tovik or readme
  std::string program;  // TALUX, TOVIK or README
  std::vector<std::string> args;
  StationConfig config;
  std::string directory;  // GP's directory on Linux (the current one, its real path)
  GpDirectory gp;
  PortRequest request;
  int port = 0;          // COM N for talux -N and +N, else 0
  std::string serial;    // what our TNC makes DOSBox's serialN, or empty
  int tncConnection = -1;  // a TCP port's one connection, relayed to DOSBox
  std::string tncSaid;     // what that port said when it was opened
  std::string tncGone;     // how the TNC went away during the run, when it did
  std::string notice;    // said as DOSBox starts
  std::string dosbox;    // the emulator's path
  std::string parent;    // where the private drive is made
  DosboxLog log;
};

void Say(const DosRun& run, const std::string& line) { std::fprintf(stderr, "%s: %s\n", run.me.c_str(), line.c_str()); }

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// The arguments, the DOS program and the GP directory.
std::string CheckPlace(DosRun& run) {
  if (std::string problem = ArgumentsProblem(run.args); !problem.empty()) return problem;
  run.directory = CurrentDirectory();
  if (run.directory.empty()) return "cannot tell the current directory";
  if (std::string problem = DosProgramProblem(run.me, run.program, run.directory); !problem.empty()) return problem;
  run.gp = ReadGpDirectory(".");
  return run.gp.refusal;
}

// What becomes of COM N: our TNC, checked, or DOSBox's own setting, told.
std::string ServeNoTnc(DosRun& run, const Environment& env) {
  const DosboxSerial own = DosboxSerialOf(run.port, DosboxConfigFiles(run.config, env));
  const std::string com = "COM" + std::to_string(run.port);
  const std::string key = "serial" + std::to_string(run.port) + "=" + own.value;
  if (own.kind == SerialKind::Other) {
    run.notice = "no TNC is named, so " + com + " is as DOSBox's own settings make it (" + key + " in its [serial] section)";
  } else {
    run.notice = "no TNC is named and DOSBox makes " + com + (own.kind == SerialKind::Dummy ? " a dummy" : " disabled") +
                 " (" + key + "), so GP will have no TNC; name it with \"tnc =\" in " +
                 ConfigPlace(run.config) + " or with VELOMAR_TNC";
  }
  return "";
}

std::string CheckTncOf(DosRun& run, const Environment& env) {
  run.request = RequestedPort(run.program, run.args);
  if (run.request.digits.empty()) return "";
  run.port = run.request.Port();
  if (!run.config.tnc.set) return run.port ? ServeNoTnc(run, env) : "";
  if (run.config.tnc.value.empty()) return CheckTnc(run.config.tnc, run.port).refusal;
  if (run.port == 0)
    return "talux was asked for COM" + run.request.digits + ", but DOSBox has COM1 to COM4 only; set the port in Change Settings";
  const TncVerdict verdict = CheckTnc(run.config.tnc, run.port);
  run.serial = verdict.serial;
  run.tncConnection = verdict.connection;
  run.tncSaid = verdict.said;
  return verdict.refusal;
}

// The name a setting has in messages: its variable's, or its key's with the file's line.
std::string NamedSetting(const Setting& setting, const char* key) {
  if (setting.FromVariable()) return setting.origin + " " + Shown(setting.value);
  return std::string(key) + " " + setting.Named();
}

std::string CheckDosboxConf(const DosRun& run) {
  const Setting& conf = run.config.dosboxConf;
  struct stat st {};
  if (!conf.set) return "";
  if (::stat(conf.value.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(conf.value.c_str(), R_OK) == 0) return "";
  return "cannot read " + NamedSetting(conf, "dosbox_conf");
}

// All the checks, in the order a user mends things; empty, or the refusal with the
// exit status in `status`.
std::string Check(DosRun& run, const Environment& env, int& status) {
  status = kRefused;
  if (std::string problem = LoadStationConfig(env, run.config); !problem.empty()) return problem;
  if (std::string problem = CheckPlace(run); !problem.empty()) return problem;
  if (std::string problem = CheckTncOf(run, env); !problem.empty()) return problem;
  run.dosbox = FindProgram(run.config.dosbox.value, env);
  if (run.dosbox.empty()) {
    status = kNoDosbox;
    const Setting& dosbox = run.config.dosbox;
    const std::string how = dosbox.set && !dosbox.FromVariable() ? "or mend dosbox in " + ShownPlace(run.config.file)
                                                                 : "or set DOSBOX to the emulator";
    return "DOSBox " + Shown(dosbox.value) + " not found; install DOSBox (sudo apt-get install dosbox) " + how;
  }
  if (std::string problem = DisplayProblem(env); !problem.empty()) return problem;
  if (std::string problem = CheckDosboxConf(run); !problem.empty()) return problem;
  if (run.config.dosboxLog.set) {
    if (std::string problem = OpenDosboxLog(run.config.dosboxLog, run.log); !problem.empty()) return problem;
  }
  std::string refusal;
  run.parent = PrivateParent(env, refusal);
  if (!run.config.dosboxLog.set && refusal.empty()) refusal = OpenDosboxLog(run.config.dosboxLog, run.log);
  return refusal;
}

// What DOSBox is told: our config, our COM N, the private drive at the letter of the
// GP directory (a drive of that letter that the user's [autoexec] mounted is let go
// first), the DOS program by CALL (a batch file run without it would take the place
// of AUTOEXEC.BAT, and the "exit" after it would never run), the wait for COM N's
// last byte from a drive of its own, and the end.
std::vector<std::string> DosboxArgs(const DosRun& run, const PrivateDrive& drive) {
  std::vector<std::string> args = {run.config.dosbox.value};
  auto command = [&args](const std::string& line) { args.insert(args.end(), {"-c", line}); };
  if (run.config.dosboxConf.set) args.insert(args.end(), {"-userconf", "-conf", run.config.dosboxConf.value});
  const std::string n = std::to_string(run.port);
  if (!run.serial.empty()) command("config -set \"serial serial" + n + "=" + run.serial + "\"");
  const std::string drive_letter(1, run.gp.Drive());
  command("mount -u " + drive_letter + " >nul");
  command("mount " + drive_letter + " \"" + drive.drivePath() + "\"");
  command(drive_letter + ":");
  if (!run.gp.BelowRoot().empty()) command("cd \\" + run.gp.BelowRoot());
  std::string tail;
  for (const std::string& arg : run.args) tail += (&arg == &run.args.front() ? "" : " ") + arg;
  command("call " + run.program + " " + tail);
  if (run.port != 0) {
    const std::string tools = run.gp.Drive() == 'Y' ? "X" : "Y";
    command("mount -u " + tools + " >nul");
    command("mount " + tools + " \"" + drive.toolsPath() + "\"");
    command(tools + ":\\TXEMPTY " + n);
  }
  command("exit");
  return args;
}

// The drive's directories below its root, as Linux names them (HAM/GP).
std::string LinuxBelowRoot(const GpDirectory& gp) {
  std::string below = gp.BelowRoot();
  for (char& c : below)
    if (c == '\\') c = '/';
  return below;
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(sig);
  }
}

// What the run log says of the TNC after the run.
std::string Attachment(const DosRun& run, const std::string& said) {
  if (run.serial.empty()) return "no TNC attached";
  if (run.log.fd < 0) return "TNC attachment not known (no DOSBox log)";
  if (said.empty()) return "TNC attachment not told in DOSBox's log";
  return IsAttachFailure(said) ? "TNC not attached (DOSBox's log says: " + said + ")" : "TNC attached";
}

void RecordRun(const DosRun& run, const Environment& env, const std::string& ended, const std::string& said) {
  if (run.port == 0) return;
  RunRecord record{run.directory, run.port, run.request.speed,
                   run.config.tnc.set ? run.config.tnc.Named() : "", ended, Attachment(run, said)};
  const std::string state = StateDirectory(env);
  const std::string problem = AppendRunLine(state.empty() ? "" : state + "/runs.log", record);
  if (!problem.empty()) Say(run, problem);
}

// How DOSBox ended, when not well: a crash (it then ends by a signal of its own),
// or a failure status.
void TellEnd(const DosRun& run, const DosboxEnd& end) {
  const std::string messages = run.log.fd >= 0 ? "; its messages are in " + Shown(run.log.path) : "";
  if (end.crash != 0) {
    Say(run, "DOSBox crashed (" + std::string(::strsignal(end.crash)) + ")" + messages);
  } else if (end.status != 0 && run.log.fd >= 0) {
    Say(run, "DOSBox ended with status " + std::to_string(end.status) + messages);
  }
}

// A TNC that went away during the run: the relay saw it go, or DOSBox's log says
// that COM N lost its line. Empty when it stayed.
std::string TncLost(const DosRun& run) {
  const std::string com = "COM" + std::to_string(run.port);
  const std::string after = "; what GP sent after that went nowhere";
  if (!run.tncGone.empty())
    return "the TNC " + run.config.tnc.Named() + " went away during the run (" + run.tncGone + ")" + after;
  const std::string lost = run.serial.empty() ? "" : DetachFailure(run.log, run.port);
  if (lost.empty()) return "";
  return com + " lost the TNC " + run.config.tnc.Named() + " during the run (DOSBox's log says: " + lost + ")" + after;
}

// After DOSBox: how it ended, and what its log and the relay say of COM N.
int Conclude(const DosRun& run, const Environment& env, const DosboxEnd& end) {
  int status = end.status;
  TellEnd(run, end);
  // DOSBox runs the DOS program without COM N when it cannot open the device or
  // reach the port after all (unplugged, or the modem program gone since the
  // check), and still ends with 0; its log of this run says so.
  const std::string said = run.serial.empty() ? "" : SaidOfOpening(run.log, run.port);
  RecordRun(run, env, "status " + std::to_string(status), said);
  if (status == 0 && IsAttachFailure(said)) {
    Say(run, "DOSBox could not attach COM" + std::to_string(run.port) + " to " + run.config.tnc.Named() +
                 " (its log says: " + said + "), so the DOS program ran without the TNC");
    return 1;
  }
  if (const std::string lost = TncLost(run); !lost.empty()) {
    Say(run, lost);
    if (status == 0) status = 1;
  }
  return status;
}

// DOSBox's own output, when it goes to a log: line by line (through stdbuf, where
// there is one), so that a crash loses none of it. Its C library buffers a file or
// a pipe in blocks, and a crash drops what the block held.
std::vector<std::string> LineBuffered(const DosRun& run, const Environment& env, std::vector<std::string> args,
                                      std::string& program) {
  program = run.dosbox;
  const std::string stdbuf = run.log.fd >= 0 ? FindProgram("stdbuf", env) : "";
  if (stdbuf.empty()) return args;
  program = stdbuf;
  args[0] = run.dosbox;
  args.insert(args.begin(), {"stdbuf", "-oL", "-eL"});
  return args;
}

// A TCP port's one connection goes to DOSBox through the relay: COM N connects to
// the relay's port on the loopback.
bool StartTncRelay(DosRun& run, Relay& relay) {
  if (run.tncConnection < 0) return true;
  relay = StartRelay(run.tncConnection, run.tncSaid);
  run.tncConnection = -1;
  if (relay.pid < 0) return false;
  run.serial = TcpSerial("127.0.0.1", relay.port);
  return true;
}

int Execute(DosRun& run, const Environment& env) {
  BlockEndSignals();
  PrivateDrive drive;
  const std::string refusal = drive.Make(run.parent, run.directory, LinuxBelowRoot(run.gp), run.port ? TxemptyCom() : "");
  if (!refusal.empty()) {
    Say(run, refusal);
    return kRefused;
  }
  Relay relay;
  if (!StartTncRelay(run, relay)) {
    drive.Remove();
    Say(run, std::string("cannot pass the TNC's connection on to DOSBox: ") + std::strerror(errno));
    return 1;
  }
  std::string program;
  const std::vector<std::string> args = LineBuffered(run, env, DosboxArgs(run, drive), program);
  if (!run.notice.empty()) Say(run, run.notice);
  if (const int sig = PendingEndSignal()) {
    drive.Remove();
    EndBySignal(sig);
  }
  const pid_t pid = StartDosbox(program, args, run.log.fd);
  if (pid < 0) {
    Say(run, std::string("cannot start DOSBox: ") + std::strerror(errno));
    return kNoDosbox;
  }
  const DosboxEnd end = WaitForDosbox(pid);
  drive.Remove();
  run.tncGone = EndRelay(relay);
  if (end.signal != 0) {
    RecordRun(run, env, "ended with the command by " + SignalName(end.signal), SaidOfOpening(run.log, run.port));
    EndBySignal(end.signal);
  }
  return Conclude(run, env, end);
}

}  // namespace

bool IsDosCommand(const std::string& name) { return name == "talux" || name == "tovik" || name == "readme"; }

int RunDosCommand(const std::string& name, int argc, char** argv) {
  DosRun run;
  run.me = name;
  run.program = UpperCase(name);
  run.args.assign(argv + 1, argv + argc);
  int status = 0;
  if (std::string refusal = Check(run, RealEnvironment, status); !refusal.empty()) {
    Say(run, refusal);
    return status;
  }
  return Execute(run, RealEnvironment);
}

}  // namespace velomar::station
