#include "host/capture/gif_capture.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/pc.h"
#include "pc/screen.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int kWidth = pc::kScreenWidth;
constexpr int kHeight = pc::kScreenHeight;

// The DAC's 6-bit components widened to 8 bits, the top bits repeated.
pc::Palette Widen(const pc::Palette& dac) {
  pc::Palette rgb;
  for (size_t i = 0; i < rgb.size(); ++i) {
    rgb[i] = pc::WidenDacComponent(dac[i]);
  }
  return rgb;
}

void Fill(ColorMapObject* map, const pc::Palette& rgb) {
  for (int i = 0; i < 256; ++i) {
    map->Colors[i].Red = rgb[i * 3];
    map->Colors[i].Green = rgb[i * 3 + 1];
    map->Colors[i].Blue = rgb[i * 3 + 2];
  }
}

// giflib hands its bytes here, and they go on to the capture's file.
int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* file = static_cast<CaptureFile*>(gif->UserData);
  return file->Write(std::span(bytes, static_cast<size_t>(count))) ? count : 0;
}

}  // namespace

GifCapture::~GifCapture() {
  Release();
  if (file_.is_open()) file_.Remove();
}

void GifCapture::Release() {
  if (gif_) {
    int code = 0;
    EGifCloseFile(gif_, &code);
    gif_ = nullptr;
  }
  if (map_) {
    GifFreeMapObject(map_);
    map_ = nullptr;
  }
}

bool GifCapture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  if (!file_.Open(path, settings.interrupt_fd, error)) return false;
  int code = 0;
  gif_ = EGifOpen(&file_, &WriteToFile, &code);
  if (!gif_) {
    file_.Remove();
    error = "cannot start the GIF '" + path + "': " + GifErrorString(code);
    return false;
  }
  EGifSetGifVersion(gif_, true);
  map_ = GifMakeMapObject(256, nullptr);
  return true;
}

void GifCapture::Fail(const char* what, int code) {
  if (!error_.empty()) return;
  // A write that failed below giflib has its own reason.
  error_ = !file_.error().empty()
               ? file_.error()
               : std::string("writing the GIF '") + file_.path() + "' failed at " + what + ": " + GifErrorString(code);
}

void GifCapture::Frame(pc::Pc& pc, const pc::FrameRecord& frame) {
  if (!gif_ || !error_.empty()) return;
  uint64_t clocks = timing_.Length(pc.host().Now());
  Rgb colours = Widen(*frame.dac);
  const uint8_t* video = frame.video.data();

  if (!started_) {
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
      bool changed =
          same_colours ? now[x] != was[x] : std::memcmp(&colours[now[x] * 3], &shown_colours_[was[x] * 3], 3) != 0;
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
  pending_ = false;
  uint32_t delay = hundredths_.Advance(pending_clocks_);
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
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

bool GifCapture::Close(std::string& error) {
  if (!file_.is_open()) {
    error = error_;
    return error_.empty();
  }
  if (!started_ && error_.empty()) {
    // A run that ended before its first frame leaves no GIF (one without a
    // frame is no picture any reader takes), and no error of its own: the
    // run says what went wrong.
    Release();
    file_.Remove();
    return true;
  }
  if (gif_) {
    WritePending();
    int code = 0;
    // Writes the trailer; the file stays open, it is the capture file's.
    if (EGifCloseFile(gif_, &code) == GIF_ERROR) Fail("the trailer", code);
    gif_ = nullptr;
  }
  Release();
  if (!error_.empty()) file_.Fail(error_);
  if (file_.Close(error)) return true;
  file_.Remove();
  return false;
}

}  // namespace host
