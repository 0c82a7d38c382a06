// The picture through the graphics processor: a 320×200 texture, scaled
// with nearest-pixel sampling to whole multiples and, unless only whole
// multiples are wanted, one smooth step on to the 4:3 area.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "host/sdl/presenter.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace host {

class GpuPresenter : public Presenter {
 public:
  // Takes the renderer; false from Create when its texture cannot be made.
  GpuPresenter(SDL_Renderer* renderer, bool whole_multiples_only);
  ~GpuPresenter() override;
  GpuPresenter(const GpuPresenter&) = delete;
  GpuPresenter& operator=(const GpuPresenter&) = delete;
  bool Create();

  void Present(std::span<const uint8_t> video, const pc::Palette& dac) override;
  void Repaint() override;
  void Blank() override;
  std::string Name() const override;

 private:
  void Render(bool picture);

  SDL_Renderer* renderer_;
  bool whole_multiples_only_;
  SDL_Texture* picture_ = nullptr;  // 320×200, nearest-pixel source
  SDL_Texture* sharp_ = nullptr;    // the whole-multiple image, smooth source
  int sharp_width_ = 0;
  int sharp_height_ = 0;
  bool blank_ = true;
  std::array<uint32_t, pc::kPaletteColours> colours_{};
};

}  // namespace host
