#pragma once
// The terminal renderer: turns page 0 of the emulated PC's text display into the
// bytes that make a terminal show it. Pure: a frame (the video memory) and the
// options in, bytes out; it reads nothing else and writes nothing anywhere.
//
// The renderer remembers what the terminal shows (glyph and colours of every cell it
// painted, the current colours, where the terminal's cursor is and how it looks) and
// sends only the difference, in one pass over the changed cells: at each it takes the
// cheapest of a cursor move, rewriting a few cells that already show right, or a
// return to the row start, and erases runs of blanks where that is shorter. The
// 80 x 25 screen is the top-left corner of the terminal; cells the program never
// wrote are left as the terminal shows them, and nothing outside the screen is
// touched.
//
// Sequences used: CUP (ESC[r;cH, with 1s left out), CR, BS, CUF (ESC[nC), CUB
// (ESC[nD), ECH (ESC[nX), SGR, DECTCEM (ESC[?25h / ESC[?25l) and DECSCUSR (ESC[n q).
// Auto-wrap is never relied on.
#include <memory>
#include <string>

#include "pc/video_memory.h"
#include "terminal/render_options.h"

namespace velomar {

class Renderer {
 public:
  explicit Renderer(RenderOptions options = {});
  ~Renderer();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  const RenderOptions& options() const { return options_; }

  // Forgets what the terminal shows (after a command ran, a resize, a resume): the
  // next Render repaints every touched cell and re-sends the colours and cursor.
  void Invalidate();
  // Forgets only the colours and the cursor position, after the caller has written
  // something of its own (the cells are still known).
  void ForgetColoursAndCursor();

  // Appends to out the bytes that bring the terminal from what it shows now to page 0
  // of `video` (touched cells only; untouched cells are left as the terminal has them),
  // with the cursor placed and shaped as `video` says. A cursor outside the 80 x 25
  // screen counts as hidden (programs hide the cursor by moving it off the screen).
  // Updates the renderer's idea of what the terminal shows. Costs next to nothing when
  // `video` has not changed since the last Render (VideoMemory::version).
  void Render(const VideoMemory& video, std::string& out);

  // Appends the bytes that leave the terminal usable at the end: every cell of the
  // screen in its own colours (a blank's foreground too, which some terminals give
  // the cursor standing on it) when the last Render was of `video`, colours reset,
  // cursor visible at the video cursor position (kept inside the screen). The shape
  // is sent only when a Render has changed it: then the DECSCUSR value given to
  // SetShapeToRestore (0, the terminal's default, unless told).
  void Leave(const VideoMemory& video, std::string& out);

  // The cursor shape the terminal had before the program changed it, as a DECSCUSR
  // value 0 to 6 (what a DECRQSS query answered); Leave restores it.
  void SetShapeToRestore(int decscusr) { restoreShape_ = decscusr >= 0 && decscusr <= 6 ? decscusr : 0; }
  // A Render has changed the cursor's shape since the last Leave.
  bool shapeSent() const;

 private:
  struct State;  // what the terminal shows, and the frame pass

  RenderOptions options_;
  std::unique_ptr<State> state_;  // what the terminal shows, and the frame's scratch
  int restoreShape_ = 0;  // the DECSCUSR value Leave restores
};

}  // namespace velomar
