// The window host: the live host's show in an SDL window, keys from the
// keyboard, sound through an SDL audio device. Alt+Enter (full screen),
// F12 (screenshot), Pause and Ctrl+Q (end) are the window's own and never
// reach the show. Only this folder sees SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/live/live_host.h"
#include "host/sdl/presenter.h"
#include "host/sdl/renderer_choice.h"
#include "host/sdl/sdl_audio.h"

struct SDL_Window;
union SDL_Event;

namespace host {

struct SdlHostSettings {
  bool fullscreen = false;
  // The window's size as a multiple of 320×240; 0 picks one that fits the desktop.
  int scale = 0;
  // Only whole multiples of the picture, without the smooth last step.
  bool whole_multiples_only = false;
  // kAuto takes the surface when the renderer turns out to be a software rasteriser.
  RendererChoice renderer = RendererChoice::kAuto;
  // When set, the times of every tick and presented frame go to this file at the end.
  std::string timing_log;
};

class SdlHost : public LiveHost {
 public:
  explicit SdlHost(SdlHostSettings settings);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Opens the window. Without a display, returns false with the reason.
  bool Open(std::string& error);
  SdlAudioOutput& audio() { return audio_; }
  // Closes the window and the audio device.
  void Close();

  void OnPrint(std::string_view text) override;
  void OnTerminate(pc::Pc& pc, int code) override;

 protected:
  void PumpEvents(pc::Pc& pc) override;
  bool Showing() const override;
  void Present(std::span<const uint8_t> video, const pc::Palette& dac) override;
  void PictureShown(bool shown) override;
  void WaitForEvent(int timeout_ms) override;
  void PauseChanged(bool paused) override;
  void DescribeTiming(std::string& text) const override;

 private:
  void HandleEvent(pc::Pc& pc, const SDL_Event& event);
  bool CreatePresenter(std::string& error);
  void Render();
  void SaveFrame() const;
  void ToggleFullscreen();
  void CloseWindow();

  SdlHostSettings settings_;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  // The window's size before full screen, given back after it.
  int windowed_width_ = 0;
  int windowed_height_ = 0;
  int windowed_x_ = 0;
  int windowed_y_ = 0;
  bool bare_fullscreen_ = false;  // covering the display without a window manager
  int64_t opened_ns_ = -1;        // when Open had the window and its presenter, after the log's zero
  SdlAudioOutput audio_;
};

}  // namespace host
