// Draws the program's real screens as SVG pictures for the documentation: the main
// menu and the setup dialogue, taken from whole runs of the program on the headless
// PC in a scratch copy of a GP directory.
//
//   screenshots DEMO_DIR OUT_DIR
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/program.h"
#include "flow/startup.h"
#include "pc/cp437.h"
#include "host/disk.h"
#include "headless/headless_adapter.h"
#include "screen/console.h"
#include "terminal/pc_colours.h"

namespace {

using namespace velomar;

// PC colour 0-15 as a VGA shows it, as an SVG colour.
std::string SvgColour(int pc) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(VgaColour(pc)));
  return text;
}
constexpr int kCellW = 9, kCellH = 18;

std::string Glyph(uint8_t ch) {
  if (ch == '<') return "&lt;";
  if (ch == '>') return "&gt;";
  if (ch == '&') return "&amp;";
  return std::string(Cp437ToUtf8(ch));
}

std::string Svg(const VideoMemory& video) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(80 * kCellW) +
                    "\" height=\"" + std::to_string(25 * kCellH) + "\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"15\">\n";
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80;) {
      uint8_t bg = (video.At(0, r, c).attr >> 4) & 7;
      int run = 1;
      while (c + run < 80 && ((video.At(0, r, c + run).attr >> 4) & 7) == bg) ++run;
      svg += "<rect x=\"" + std::to_string(c * kCellW) + "\" y=\"" + std::to_string(r * kCellH) + "\" width=\"" +
             std::to_string(run * kCellW) + "\" height=\"" + std::to_string(kCellH) + "\" fill=\"" + SvgColour(bg) + "\"/>\n";
      c += run;
    }
  }
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const Cell& cell = video.At(0, r, c);
      if (cell.ch == ' ' || cell.ch == 0) continue;
      svg += "<text x=\"" + std::to_string(c * kCellW) + "\" y=\"" + std::to_string(r * kCellH + 14) +
             "\" textLength=\"" + std::to_string(kCellW) + "\" fill=\"" + SvgColour(cell.attr & 15) + "\">" +
             Glyph(cell.ch) + "</text>\n";
    }
  }
  return svg + "</svg>\n";
}

// Runs the program in a copy of the GP directory with the given keys and returns the
// screen as it stood at the chosen wait for a key.
VideoMemory Capture(const std::string& demo, bool withSettings, const std::string& keys, int atWait) {
  std::string dir = (std::filesystem::temp_directory_path() / "velomar-shots-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return {};
  std::filesystem::copy(demo, dir, std::filesystem::copy_options::recursive);
  if (!withSettings) std::filesystem::remove(dir + "/velomar.cfg");
  Pc pc;
  HeadlessAdapter adapter(pc);
  Console console(pc, adapter);
  Disk disk(dir);
  Program program(console, disk, adapter, pc);
  console.SetFailureHandler([&](int code) { Raise(program, code); });
  VideoMemory shot;
  int waits = 0;
  adapter.onWait = [&] {
    if (++waits == atWait) shot = pc.video;
  };
  console.SetColour(7, 0);
  console.ClearScreen();
  for (char k : keys) adapter.Key(k == '\x1b' ? Keystroke{27, 1} : CharKey(static_cast<uint8_t>(k)), 100);
  adapter.Key(Keystroke{27, 1}, 60000);
  adapter.Key(Keystroke{27, 1}, 60000);
  try {
    RunProgram(program);
  } catch (const std::exception&) {
  }
  std::filesystem::remove_all(dir);
  return shot;
}

void Save(const std::string& path, const VideoMemory& video) {
  std::ofstream(path) << Svg(video);
  std::printf("wrote %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screenshots DEMO_DIR OUT_DIR\n");
    return 2;
  }
  const std::string demo = argv[1], out = argv[2];
  Save(out + "/main-menu.svg", Capture(demo, true, "", 1));
  // The first start without a settings file: port 3 and a callsign typed, waiting
  // for the GP directory.
  Save(out + "/setup-dialogue.svg", Capture(demo, false, "3pa3abc\r", 10));
  return 0;
}
