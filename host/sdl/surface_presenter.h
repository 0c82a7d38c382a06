// The picture for machines without a graphics processor: video memory goes
// through the DAC straight into the window's own surface, in whole
// multiples, and only the rows that changed since the last frame are
// converted and sent to the display.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/live/layout.h"
#include "host/sdl/presenter.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Renderer;

namespace host {

// True when the renderer draws without a graphics processor: SDL's own
// software renderer, or OpenGL through Mesa's llvmpipe, softpipe or swrast.
bool IsSoftwareRasteriser(SDL_Renderer* renderer);

class SurfacePresenter : public Presenter {
 public:
  // SDL must not put the window's surface on a texture of its own (which
  // would bring the software rasteriser back); call before the first Present.
  static void PreferPlainSurface();
  SurfacePresenter(SDL_Window* window, bool whole_multiples_only)
      : window_(window), whole_multiples_only_(whole_multiples_only) {}

  // Sends the rows whose bytes changed, or every row when the colours did.
  void Present(std::span<const uint8_t> video, const pc::Palette& dac) override;
  void Repaint() override;
  void Blank() override;
  std::string Name() const override { return "surface"; }

 private:
  // Re-reads the window's surface; true when it is new or changed size.
  bool Refresh();
  // Picture pixels [x0, x1) of row y, scaled, into the window line at `first_line`.
  void ConvertRow(int y, int x0, int x1, uint8_t* first_line) const;
  void Send(bool everything);

  SDL_Window* window_;
  bool whole_multiples_only_;
  SDL_Surface* surface_ = nullptr;
  int surface_width_ = 0;
  int surface_height_ = 0;
  uint32_t surface_format_ = 0;
  PictureLayout layout_;
  // First window line of each picture row, relative to the area, and one past the last.
  std::array<int, pc::kScreenHeight + 1> row_start_{};
  bool blank_ = true;
  bool painted_ = false;  // last_video_ and colours_ hold a frame
  std::array<uint8_t, pc::kScreenWidth * pc::kScreenHeight> last_video_{};
  pc::Palette last_dac_{};
  std::array<uint32_t, 256> colours_{};
  // The changed pixels of each row, [first, end); first == end: unchanged.
  struct Span {
    int first = 0;
    int end = 0;
  };
  std::array<Span, pc::kScreenHeight> changed_{};
  std::vector<int> rects_;  // spare room for the changed runs, reused
};

}  // namespace host
