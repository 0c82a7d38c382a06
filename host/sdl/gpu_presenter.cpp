/*
 * Draws frames through an SDL renderer that it owns. Create has to succeed before the first
 * Present, which turns palette indices into colours in a streaming texture. Present, Repaint and
 * Blank all end in Render, which redraws the whole window; the texture keeps the last frame, so a
 * repaint needs no video data.
 */
#include "host/sdl/gpu_presenter.h"

#include <SDL.h>

#include "host/live/layout.h"

namespace host {

GpuPresenter::GpuPresenter(SDL_Renderer* renderer, bool whole_multiples_only)
    : renderer_(renderer), whole_multiples_only_(whole_multiples_only) {}

// The textures go first: destroying the renderer frees whatever textures it still has, and their
// pointers would then be stale.
GpuPresenter::~GpuPresenter() {
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  SDL_DestroyRenderer(renderer_);
}

bool GpuPresenter::Create() {
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pc::kScreenWidth,
                               pc::kScreenHeight);
  if (picture_ == nullptr) return false;
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  return true;
}

std::string GpuPresenter::Name() const {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || info.name == nullptr) return "unknown";
  return info.name;
}

void GpuPresenter::Present(std::span<const uint8_t> video, const pc::Palette& dac) {
  for (size_t i = 0; i < colours_.size(); ++i) {
    // Opaque ARGB: widened components 255, 128 and 0 give 0xFFFF8000.
    colours_[i] = 0xFF000000u | uint32_t{pc::WidenDacComponent(dac[3 * i])} << 16 |
                  uint32_t{pc::WidenDacComponent(dac[3 * i + 1])} << 8 | pc::WidenDacComponent(dac[3 * i + 2]);
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    // The pitch is in bytes and may exceed 320 × 4, so each row is found from it rather than by
    // running on from the last.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* source = video.data() + y * pc::kScreenWidth;
    for (int x = 0; x < pc::kScreenWidth; ++x) row[x] = colours_[source[x]];
  }
  SDL_UnlockTexture(picture_);
  blank_ = false;
  Render(true);
}

// Until the first Present, and after Blank, this paints black instead of an unfilled or outdated
// texture.
void GpuPresenter::Repaint() { Render(!blank_); }

void GpuPresenter::Blank() {
  blank_ = true;
  Render(false);
}

void GpuPresenter::Render(bool picture) {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (picture) {
    int width = 0;
    int height = 0;
    // Asks for pixels, not window units: the two differ on a high-density display.
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    PictureLayout layout = PlacePicture(width, height, whole_multiples_only_);
    SDL_Rect area{layout.x, layout.y, layout.width, layout.height};
    SDL_Texture* source = picture_;
    if (!layout.exact && SDL_RenderTargetSupported(renderer_)) {
      // Sharp pixels: nearest to the whole multiple, then one smooth step.
      int sharp_width = pc::kScreenWidth * layout.scale_x;
      int sharp_height = pc::kScreenHeight * layout.scale_y;
      // The intermediate image is made anew only when its size changes: scales 3 and 4 need 960 ×
      // 800. If it can't be made, the picture is scaled straight onto the area with nearest-pixel
      // sampling.
      if (sharp_ == nullptr || sharp_width != sharp_width_ || sharp_height != sharp_height_) {
        if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
        sharp_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sharp_width, sharp_height);
        sharp_width_ = sharp_width;
        sharp_height_ = sharp_height;
        if (sharp_ != nullptr) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
      }
      if (sharp_ != nullptr && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
        SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
        // Back to the window before the final copy, which would otherwise draw the sharp texture
        // onto itself.
        SDL_SetRenderTarget(renderer_, nullptr);
        source = sharp_;
      }
    }
    SDL_RenderCopy(renderer_, source, nullptr, &area);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace host
