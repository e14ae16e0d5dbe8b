#include "flow/command_line.h"

#include "core/text_rules.h"
#include "flow/menu_table.h"

namespace velomar {

std::string CommandTailOf(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string CaptureCommandTail(std::string_view raw) {
  std::size_t end = raw.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) raw = raw.substr(0, end);
  return UpperCase(TrimLeft(raw));
}

namespace {

constexpr char kUsageHead[] =
    "Usage: velomar [/RESET | N | --check | --set KEY=VALUE... | --help | --version]\n"
    "\n"
    "The front end that prepares and starts the packet-radio program GP. Run it in\n"
    "GP's directory (the one with config.1k2 and config.9k6), in a terminal of at\n"
    "least 80 x 25.\n"
    "\n"
    "  /RESET     run the setup dialogue (port, callsign, GP directory) first\n"
    "  N          run menu item N once and end:\n";

constexpr char kUsageTail[] =
    "             (P is the COM port, GP286 the GP executable of the settings)\n"
    "  --check    check the whole station, writing nothing: GP's files, velomar.cfg\n"
    "             and GP's files in step with it, the DOSBox commands, DOSBox, a\n"
    "             display and the TNC; one line each, OK or WRONG with what mends it;\n"
    "             exit status 0 only when GP can go on the air\n"
    "  --set port=N callsign=CALL gpdir=PATH\n"
    "             the setup dialogue without a terminal (any of the three, the others\n"
    "             kept): the same rules and texts, writes config.1k2, config.9k6 and\n"
    "             velomar.cfg, says what it wrote; status 2 for a refused value, 1\n"
    "             for a failed save\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "The GP directory the setup dialogue asks for is the DOS path GP sees in DOSBox,\n"
    "not the Linux one: Enter keeps C:\\GP, right for most. A Linux path typed there\n"
    "is stored and written into GP's files, and refused only when talux, tovik or\n"
    "readme start (Run GP, Edit, Help).\n"
    "\n"
    "GP's DOS programs run in DOSBox through the commands talux, tovik and readme:\n"
    "looked for on PATH first (one of your own wins), then in lib/velomar/dosbox\n"
    "below the install prefix (/usr/lib/velomar/dosbox from the Debian package).\n"
    "\n"
    "Files (in the current directory): velomar.cfg, config.1k2, config.9k6. Yours:\n"
    "~/.config/velomar/velomar.conf (below XDG_CONFIG_HOME when set), key = value\n"
    "lines: tnc, dosbox, dosbox_conf, dosbox_log; the variables below override them.\n"
    "Environment: COMSPEC names the command interpreter, run as COMSPEC /C line\n"
    "(unset: a line's first word runs with the others as its arguments, no shell),\n"
    "ESCDELAY the Esc wait in milliseconds (25), NO_COLOR turns colours off.\n"
    "VELOMAR_TNC names the TNC that talux -P and +P attach to DOSBox's COM P: a\n"
    "terminal device (/dev/ttyUSB0, say) or tcp:HOST:PORT (key tnc). DOSBOX,\n"
    "DOSBOX_CONF and DOSBOX_LOG name DOSBox, a config file of its and its log.\n"
    "See velomar(1).\n";

}  // namespace

std::string UsageText() {
  std::string text = kUsageHead;
  for (int n = 1; n <= kMenuItemCount; ++n) {
    const MenuItem& item = *MenuItemOf(n);
    std::string line = "             " + std::to_string(n) + "  " + std::string(item.text);
    line.resize(48, ' ');
    line += item.action == MenuAction::RunCommand ? "runs " + std::string(item.command) : std::string(item.usage);
    text += line + "\n";
  }
  return text + kUsageTail;
}

}  // namespace velomar
