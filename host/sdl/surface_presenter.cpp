/*
 * Draws palette-indexed frames into the window's own surface. Present reads the surface again
 * through Refresh, maps the palette to the surface's pixel format when needed, records which
 * pixels of each row changed and stores them in last_video_. Send then scales those spans from the
 * stored frame and passes their rectangles to SDL. Because the frame is kept, Repaint can draw it
 * again without a new one. Blank covers it with black until the next Present.
 */
#include "host/sdl/surface_presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "pc/vga.h"

namespace host {
namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER


// Pixels [x0, x1) of a picture row, each k times: the area is exactly
// 320 k wide, so no pixel is cut. The common multiples get loops of their own.
template <typename Pixel, int K>
void ScaleRowBy(const uint8_t* source, const std::array<uint32_t, 256>& colours, int x0, int x1, Pixel* out) {
  for (int x = x0; x < x1; ++x) {
    auto c = static_cast<Pixel>(colours[source[x]]);
    for (int i = 0; i < K; ++i) *out++ = c;
  }
}

template <typename Pixel>
void ScaleRow(const uint8_t* source, const std::array<uint32_t, 256>& colours, int k, int x0, int x1, uint8_t* line) {
  // `line` is where picture pixel 0 lands, so the output starts x0 * k pixels further: with x0 =
  // 10 and k = 3, at window pixel 30.
  auto* out = reinterpret_cast<Pixel*>(line) + x0 * k;
  switch (k) {
    case 1: return ScaleRowBy<Pixel, 1>(source, colours, x0, x1, out);
    case 2: return ScaleRowBy<Pixel, 2>(source, colours, x0, x1, out);
    case 3: return ScaleRowBy<Pixel, 3>(source, colours, x0, x1, out);
    case 4: return ScaleRowBy<Pixel, 4>(source, colours, x0, x1, out);
    default:
      for (int x = x0; x < x1; ++x) {
        auto c = static_cast<Pixel>(colours[source[x]]);
        for (int i = 0; i < k; ++i) *out++ = c;
      }
  }
}

// The first and the end of the pixels in which two rows differ.
std::pair<int, int> ChangedSpan(const uint8_t* row, const uint8_t* kept) {
  // Rows that differ only at pixels 5 and 9 give {5, 10}, with the equal pixels between them
  // included. Equal rows give {320, 320}, which counts as empty because both ends match.
  int first = 0;
  while (first < pc::kScreenWidth && row[first] == kept[first]) ++first;
  int end = pc::kScreenWidth;
  while (end > first && row[end - 1] == kept[end - 1]) --end;
  return {first, end};
}

}  // namespace

bool IsSoftwareRasteriser(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  // A renderer that is missing or can't be queried counts as software.
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) return true;
  std::string_view name = info.name != nullptr ? info.name : "";
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || name == "software") return true;
  // The prefix also matches SDL's OpenGL ES renderers. Other renderers have no GL driver to ask
  // and count as hardware.
  if (name.substr(0, 6) != "opengl" || SDL_GL_GetCurrentContext() == nullptr) return false;
  // The renderer's context is current: one question to the GL driver.
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = get_string != nullptr ? get_string(kGlRenderer) : nullptr;
  if (text == nullptr) return false;
  std::string_view gl(reinterpret_cast<const char*>(text));
  for (std::string_view soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (gl.find(soft) != std::string_view::npos) return true;
  }
  return false;
}

void SurfacePresenter::PreferPlainSurface() { SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); }

// SDL owns the surface and may replace it when the window changes, so the pointer is fetched again
// before each use. On failure surface_ becomes null, which makes the next surface obtained count
// as new.
bool SurfacePresenter::Refresh() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    surface_ = nullptr;
    return false;
  }
  if (surface == surface_ && surface->w == surface_width_ && surface->h == surface_height_ &&
      surface->format->format == surface_format_) {
    return false;
  }
  surface_ = surface;
  surface_width_ = surface->w;
  surface_height_ = surface->h;
  surface_format_ = surface->format->format;
  // Whole multiples in both directions when only those are wanted (as the
  // graphics processor draws them then); otherwise, and where none fits,
  // whole columns and the rows rounded to a 4:3 area.
  layout_ = whole_multiples_only_ ? PlacePicture(surface->w, surface->h, true) : PictureLayout{};
  if (!whole_multiples_only_ || !layout_.exact) layout_ = PlaceWholePicture(surface->w, surface->h);
  // Window line n of the area shows picture row n × 200 / height: row y
  // starts at the first n with n × 200 ≥ y × height.
  for (int y = 0; y <= pc::kScreenHeight; ++y)
    row_start_[y] = (y * layout_.height + pc::kScreenHeight - 1) / pc::kScreenHeight;
  // At a height of 480 the table begins 0, 3, 5, 8, 10, 12, so rows are three or two lines tall,
  // and its last entry is 480. Below 200 lines some neighbouring entries are equal, and those rows
  // get no line.
  return true;
}

void SurfacePresenter::ConvertRow(int y, int x0, int x1, uint8_t* first_line) const {
  const uint8_t* source = last_video_.data() + y * pc::kScreenWidth;
  int k = layout_.scale_x;
  switch (surface_->format->BytesPerPixel) {
    case 4:
      ScaleRow<uint32_t>(source, colours_, k, x0, x1, first_line);
      break;
    case 2:
      ScaleRow<uint16_t>(source, colours_, k, x0, x1, first_line);
      break;
    // Other pixel sizes, such as three packed bytes, have no integer type to store through, so
    // each pixel is copied bytewise.
    default: {
      int bytes = surface_->format->BytesPerPixel;
      for (int x = x0; x < x1; ++x) {
        uint32_t c = colours_[source[x]];
        for (int i = 0; i < k; ++i) std::memcpy(first_line + (x * k + i) * bytes, &c, bytes);
      }
    }
  }
}

void SurfacePresenter::Send(bool everything) {
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return;
  if (everything) {
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    // The fill has wiped the picture too, and the spans left from the last Present cover only its
    // changes, so full rows replace them.
    changed_.fill(painted_ ? Span{0, pc::kScreenWidth} : Span{});
  }
  std::array<SDL_Rect, pc::kScreenHeight> rects;
  int count = 0;
  int bytes = surface_->format->BytesPerPixel;
  int k = layout_.scale_x;
  auto* base = static_cast<uint8_t*>(surface_->pixels) + layout_.y * surface_->pitch + layout_.x * bytes;
  bool previous = false;
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    Span span = changed_[size_t(y)];
    if (span.first == span.end || row_start_[y] == row_start_[y + 1]) {
      previous = false;
      continue;
    }
    // Only the pixels that changed are converted, copied down the row's
    // window lines and sent.
    uint8_t* first = base + row_start_[y] * surface_->pitch;
    ConvertRow(y, span.first, span.end, first);
    // With k = 3 and four bytes a pixel, the span [10, 14) starts at byte 120 and is 48 bytes
    // long.
    size_t offset = size_t(span.first) * size_t(k) * size_t(bytes);
    size_t length = size_t(span.end - span.first) * size_t(k) * size_t(bytes);
    for (int line = row_start_[y] + 1; line < row_start_[y + 1]; ++line) {
      std::memcpy(base + line * surface_->pitch + offset, first + offset, length);
    }
    SDL_Rect rect{layout_.x + span.first * k, layout_.y + row_start_[y], (span.end - span.first) * k,
                  row_start_[y + 1] - row_start_[y]};
    // Neighbouring rows share one rectangle, as wide as both.
    if (previous) {
      // Spans at x 30 to 42 and 60 to 66 merge into 30 to 66. The gap needs no conversion, since
      // the surface still holds its pixels from earlier frames.
      SDL_Rect& last = rects[count - 1];
      int left = std::min(last.x, rect.x);
      int right = std::max(last.x + last.w, rect.x + rect.w);
      last = {left, last.y, right - left, rect.y + rect.h - last.y};
    } else {
      rects[count++] = rect;
    }
    previous = true;
  }
  // The surface must be unlocked before SDL copies it to the window.
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  if (everything) {
    SDL_UpdateWindowSurface(window_);
  } else if (count > 0) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), count);
  }
}

void SurfacePresenter::Present(std::span<const uint8_t> video, const pc::Palette& dac) {
  // Refresh stands first so that it runs even when blank_ is set.
  bool everything = Refresh() || blank_;
  if (surface_ == nullptr || video.size() < last_video_.size()) return;
  // colours_ holds values in the surface's format, so a new surface needs them mapped again. A
  // changed palette can alter pixels whose bytes stayed the same, so comparing rows isn't enough
  // then.
  bool recolour = !painted_ || dac != last_dac_ || everything;
  if (recolour) {
    last_dac_ = dac;
    for (size_t i = 0; i < colours_.size(); ++i) {
      colours_[i] = SDL_MapRGB(surface_->format, pc::WidenDacComponent(dac[3 * i]),
                               pc::WidenDacComponent(dac[3 * i + 1]), pc::WidenDacComponent(dac[3 * i + 2]));
    }
  }
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    const uint8_t* row = video.data() + y * pc::kScreenWidth;
    uint8_t* kept = last_video_.data() + y * pc::kScreenWidth;
    auto [first, end] = recolour ? std::pair{0, pc::kScreenWidth} : ChangedSpan(row, kept);
    changed_[size_t(y)] = {first, end};
    // Outside the span the bytes are already equal, so this makes the stored row match the frame.
    // The comparison has to come before it.
    if (first != end) std::memcpy(kept + first, row + first, size_t(end - first));
  }
  // Set before Send, which would otherwise empty the spans of a first frame.
  painted_ = true;
  blank_ = false;
  Send(everything);
}

void SurfacePresenter::Repaint() {
  Refresh();
  if (surface_ == nullptr) return;
  if (blank_) {
    Blank();
    return;
  }
  Send(true);
}

// The flag is set even without a surface, so the next Present draws everything and a Repaint
// before it stays black. The stored frame is left alone.
void SurfacePresenter::Blank() {
  Refresh();
  blank_ = true;
  if (surface_ == nullptr) return;
  SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window_);
}

}  // namespace host
