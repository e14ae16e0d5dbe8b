#pragma once
// The frames the program shows up to and in its menu, drawn on the headless adapter:
// what the terminal benchmarks hold the bytes they measure against.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/transfers.h"
#include "flow/startup.h"
#include "host/disk.h"
#include "headless/headless_adapter.h"
#include "screen/background.h"
#include "screen/console.h"
#include "screen/main_menu.h"

namespace ptyrun {

struct HeadlessFrames {
  // the first frame, after Down, after Up
  std::vector<velomar::VideoMemory> frames;
  std::string error;
};

// Draws what the program draws up to its menu, on the headless adapter, and keeps the
// frame the terminal adapter would show at each wait for a key: the first frame, the
// one after Down and the one after Up. The scratch disk is a temporary directory
// named prefix-disk-XXXXXX.
inline HeadlessFrames DrawHeadless(const std::string& prefix) {
  using namespace velomar;
  namespace fs = std::filesystem;
  HeadlessFrames result;
  std::string dir = (fs::temp_directory_path() / (prefix + "-disk-XXXXXX")).string();
  if (::mkdtemp(dir.data()) == nullptr) {
    result.error = "mkdtemp failed";
    return result;
  }
  try {
    Pc pc;
    HeadlessAdapter adapter{pc};
    Console console{pc, adapter};
    Disk disk{dir};
    Program program{console, disk, adapter, pc};
    console.SetFailureHandler([&program](int code) { Raise(program, code); });
    adapter.onWait = [&] { result.frames.push_back(pc.video); };
    adapter.Key(ExtendedKey(scan::kDown));
    adapter.Key(ExtendedKey(scan::kUp));
    adapter.Key(CharKey(27));
    console.SetColour(15, 4);
    console.ClearScreen();
    DrawBackground(console);
    MainMenu(console, MenuTexts(), kMenuItemCount);
  } catch (const FatalFailure& f) {
    result.error = "headless drawing failed: " + f.report;
  } catch (const std::exception& e) {
    result.error = std::string("headless drawing failed: ") + e.what();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (result.error.empty() && result.frames.size() < 3) result.error = "the headless menu showed fewer than 3 frames";
  return result;
}

}  // namespace ptyrun
