// Captures every presented frame into an animated GIF with the frame's own
// 256 colours. Each GIF frame holds only the rectangle whose colours changed;
// frames that show the same picture are merged into one longer frame; frames
// whose colours differ from the first frame's carry a local colour table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"
#include "host/capture/frame_timing.h"
#include "host/common/frame_sink.h"
#include "pc/screen.h"

struct GifFileType;
struct ColorMapObject;

namespace host {

class GifCapture : public Capture, public FrameSink {
 public:
  GifCapture() = default;
  // Without Close, the file is removed.
  ~GifCapture() override;
  GifCapture(const GifCapture&) = delete;
  GifCapture& operator=(const GifCapture&) = delete;

  // Creates the file; false with the reason in `error` when it cannot.
  bool Open(const std::string& path, const CaptureSettings& settings, std::string& error) override;
  void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void End(pc::Pc& pc, int code) override;
  // Finishes the file with the frames so far and the trailer; false with
  // the reason when a write failed on the way, and then the file is removed.
  bool Close(std::string& error) override;
  FrameSink* frames() override { return this; }
  // GIF frames written so far, merged frames counted once.
  uint32_t images() const { return images_; }

 private:
  struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
  };
  using Rgb = pc::Palette;

  void Take(const pc::FrameRecord& frame, const Rgb& colours, const Rect& rect, uint64_t clocks);
  void WritePending();
  void Fail(const char* what, int code);
  void Release();

  CaptureFile file_;
  GifFileType* gif_ = nullptr;
  ColorMapObject* map_ = nullptr;
  std::string error_;
  bool started_ = false;
  uint32_t images_ = 0;
  FrameTiming timing_;
  HundredthsClock hundredths_;
  Rgb global_{};
  // What the GIF shows after the frames written so far and the pending one:
  // the last frame's indices under its colours.
  std::array<uint8_t, pc::kScreenBytes> shown_{};
  Rgb shown_colours_{};
  // The frame not yet written, waiting for its length to be known.
  bool pending_ = false;
  Rect pending_rect_;
  Rgb pending_colours_{};
  uint64_t pending_clocks_ = 0;
};

}  // namespace host
