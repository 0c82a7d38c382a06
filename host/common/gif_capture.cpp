/*
 * Writes presented frames as an animated GIF, storing for each picture only the rectangle whose
 * colours changed. A picture's delay is known only once a different one arrives, so Frame holds
 * one picture back in the pending fields and lengthens it while the screen stays the same.
 * WritePending then puts it out, from Frame, End or Close. The held pixels live in shown_, which
 * is also what the next frame is compared with, so WritePending must run before Take overwrites
 * it.
 */
#include "host/common/gif_capture.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/pc.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// The DAC's 6-bit components widened to 8 bits, the top bits repeated.
std::array<uint8_t, 768> Widen(const std::array<uint8_t, 768>& dac) {
  std::array<uint8_t, 768> rgb;
  for (size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = pc::WidenDacComponent(dac[i]);
  }
  return rgb;
}

void Fill(ColorMapObject* map, const std::array<uint8_t, 768>& rgb) {
  for (int i = 0; i < 256; ++i) {
    map->Colors[i].Red = rgb[i * 3];
    map->Colors[i].Green = rgb[i * 3 + 1];
    map->Colors[i].Blue = rgb[i * 3 + 2];
  }
}

}  // namespace

// The reason for a failure is lost here; a caller that wants it calls Close first.
GifCapture::~GifCapture() {
  std::string ignored;
  Close(ignored);
}

bool GifCapture::Open(const std::string& path, const CaptureSettings&, std::string& error) {
  path_ = path;
  // Made with the user's usual permissions, as any program's output is.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  int code = 0;
  // On success the GIF handle owns the descriptor and closes it with the file; on failure it is
  // still ours to close.
  gif_ = EGifOpenFileHandle(fd, &code);
  if (!gif_) {
    close(fd);
    error = "cannot start the GIF '" + path + "': " + GifErrorString(code);
    return false;
  }
  // Delays need the GIF89 format.
  EGifSetGifVersion(gif_, true);
  map_ = GifMakeMapObject(256, nullptr);
  return true;
}

// Keeps only the first failure; once one is set, Frame and WritePending do nothing more.
void GifCapture::Fail(const char* what, int code) {
  if (error_.empty())
    error_ = std::string("writing the GIF '") + path_ + "' failed at " + what + ": " + GifErrorString(code);
}

void GifCapture::Frame(pc::Pc& pc, const pc::FrameRecord& frame) {
  if (!gif_ || !error_.empty()) return;
  uint64_t clocks = timing_.Length(pc.host().Now());
  Rgb colours = Widen(*frame.dac);
  const uint8_t* video = frame.video.data();

  if (!started_) {
    // The first frame's colours become the global table, so later pictures with the same colours
    // need no table of their own.
    global_ = colours;
    Fill(map_, global_);
    if (EGifPutScreenDesc(gif_, kWidth, kHeight, 8, 0, map_) == GIF_ERROR) return Fail("the screen", gif_->Error);
    started_ = true;
    Take(frame, colours, Rect{0, 0, kWidth, kHeight}, clocks);
    return;
  }

  // The rectangle of pixels whose colour changed from what the GIF shows.
  int left = kWidth, right = -1, top = kHeight, bottom = -1;
  bool same_colours = colours == shown_colours_;
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* now = video + y * kWidth;
    const uint8_t* was = shown_.data() + y * kWidth;
    if (same_colours && std::memcmp(now, was, kWidth) == 0) continue;
    int first = -1, last = -1;
    for (int x = 0; x < kWidth; ++x) {
      // With a changed DAC the indices prove nothing: a pixel going from index 5 to 9 is unchanged
      // if both give the same RGB, and one that stays at 5 is changed if entry 5 was.
      bool changed = same_colours ? now[x] != was[x]
                                  : std::memcmp(&colours[now[x] * 3], &shown_colours_[was[x] * 3], 3) != 0;
      if (changed) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (bottom < 0) {
    // The same picture again: the pending frame stays up longer.
    pending_clocks_ += clocks;
    return;
  }
  WritePending();
  // Changes in columns 10 to 19 and rows 5 to 7 give the rectangle 10, 5, 10, 3.
  Take(frame, colours, Rect{left, top, right - left + 1, bottom - top + 1}, clocks);
}

void GifCapture::Take(const pc::FrameRecord& frame, const Rgb& colours, const Rect& rect, uint64_t clocks) {
  std::memcpy(shown_.data(), frame.video.data(), shown_.size());
  shown_colours_ = colours;
  pending_ = true;
  pending_rect_ = rect;
  pending_colours_ = colours;
  pending_clocks_ = clocks;
}

void GifCapture::WritePending() {
  if (!pending_ || !error_.empty()) return;
  // Cleared first, so that Close after End does not write the picture twice.
  pending_ = false;
  uint32_t delay = hundredths_.Advance(pending_clocks_);
  GraphicsControlBlock control{};
  // The old picture stays in place, since the next one covers only its own rectangle.
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  // The field has 16 bits: a delay of 70000 hundredths is capped at 65535, about 655 seconds.
  control.DelayTime = static_cast<int>(std::min<uint32_t>(delay, 65535));
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) return Fail("a delay", gif_->Error);

  const ColorMapObject* local = nullptr;
  if (pending_colours_ != global_) {
    Fill(map_, pending_colours_);
    local = map_;
  }
  // giflib drops the previous frame's copy of its local table without
  // freeing it when the next frame has none; free it here.
  if (!local && gif_->Image.ColorMap) {
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
  }
  const Rect& r = pending_rect_;
  if (EGifPutImageDesc(gif_, r.left, r.top, r.width, r.height, false, local) == GIF_ERROR) {
    return Fail("a frame", gif_->Error);
  }
  for (int y = r.top; y < r.top + r.height; ++y) {
    if (EGifPutLine(gif_, shown_.data() + y * kWidth + r.left, r.width) == GIF_ERROR) {
      return Fail("a frame's pixels", gif_->Error);
    }
  }
  ++images_;
}

void GifCapture::End(pc::Pc&, int) { WritePending(); }

// May be called again: the handles are cleared and the same result is returned.
bool GifCapture::Close(std::string& error) {
  if (gif_) {
    WritePending();
    int code = 0;
    if (EGifCloseFile(gif_, &code) == GIF_ERROR && error_.empty()) {
      error_ = "closing the GIF '" + path_ + "' failed: " + GifErrorString(code);
    }
    gif_ = nullptr;
  }
  if (map_) {
    GifFreeMapObject(map_);
    map_ = nullptr;
  }
  error = error_;
  return error_.empty();
}

}  // namespace host
