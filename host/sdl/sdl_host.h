// The live host: the show in a window in real time. Ticks come from the
// monotonic clock on an absolute schedule, the retrace from a virtual VGA
// display, keys from the window into the BIOS buffer, sound through an SDL
// audio device. Only this folder sees SDL.
#pragma once

#include <signal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/common/frame_sink.h"
#include "host/common/key_schedule.h"
#include "host/sdl/layout.h"
#include "host/sdl/live_clock.h"
#include "host/sdl/sdl_audio.h"
#include "host/sdl/surface_presenter.h"
#include "pc/host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

// How the picture reaches the window: through a graphics processor (SDL's
// renderer), or straight into the window's surface where there is none.
enum class RendererChoice { kAuto, kSoftware, kGpu };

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

class SdlHost : public pc::Host {
 public:
  explicit SdlHost(SdlHostSettings settings);
  ~SdlHost() override;
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Opens the window. Without a display, returns false with the reason.
  bool Open(std::string& error);
  // What ends the show when the window is closed or a signal comes: it runs
  // at the program's next wait for a tick or key check, and must leave
  // through the program's common exit (it does not return).
  void SetEndHandler(std::function<void()> handler) { end_handler_ = std::move(handler); }
  void AddSink(FrameSink& sink) { sinks_.push_back(&sink); }
  KeySchedule& keys() { return keys_; }
  SdlAudioOutput& audio() { return audio_; }
  // The signal (SIGINT, SIGTERM) that ended the show, or 0.
  int end_signal() const { return end_signal_; }
  uint64_t lost_ticks() const { return lost_ticks_; }
  // Closes the window and the audio device and gives the signals back.
  void Close();

  void WaitForInterrupt(pc::Pc& pc) override;
  void Poll(pc::Pc& pc) override;
  bool InRetrace(pc::Pc& pc) override;
  uint64_t Now() const override;
  void OnVideoMode(pc::Pc& pc, uint8_t mode) override;
  void OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) override;
  void OnKeyboardPoll(pc::Pc& pc) override;
  void OnPrint(std::string_view text) override;
  void OnTerminate(pc::Pc& pc, int code) override;

 private:
  struct TickTime {
    int64_t due;
    int64_t raised;
  };
  struct FrameTime {
    int64_t tick_due;  // the tick that let the frame begin
    int64_t retrace;   // the retrace start it waited for
    int64_t ready;     // the program halted with the frame written
    int64_t shown;     // the window had it
  };
  struct TimingLog {
    static constexpr size_t kCapacity = 1 << 16;
    std::array<TickTime, kCapacity> ticks;
    std::array<FrameTime, kCapacity> frames;
    size_t tick_count = 0;
    size_t frame_count = 0;
  };

  bool DeliverDueTicks(pc::Pc& pc, int64_t now);
  void PumpEvents(pc::Pc& pc);
  void HandleEvent(pc::Pc& pc, const SDL_Event& event);
  // Pause: the show and its sound stand still until Pause comes again; the
  // tick schedule then moves on by the time paused, so no tick is lost.
  void HoldWhilePaused(pc::Pc& pc);
  void SaveFrame() const;
  bool CreatePresenter(std::string& error);
  void ReadSignals();
  void EndIfAsked(pc::Pc& pc);
  void PresentIfNew(pc::Pc& pc, int64_t frame, int64_t now);
  void ConvertPicture();
  void Render();
  void ToggleFullscreen();
  void CloseWindow();
  void WriteTimingLog(pc::Pc& pc) const;

  SdlHostSettings settings_;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;   // 320×200, nearest-pixel source
  SDL_Texture* sharp_ = nullptr;     // the whole-multiple image, smooth source
  int sharp_width_ = 0;
  int sharp_height_ = 0;
  bool text_mode_ = false;
  std::unique_ptr<SurfacePresenter> surface_;  // instead of the renderer, when drawing without a GPU
  // The window's size before full screen, given back after it.
  int windowed_width_ = 0;
  int windowed_height_ = 0;
  int windowed_x_ = 0;
  int windowed_y_ = 0;
  bool bare_fullscreen_ = false;  // covering the display without a window manager
  bool paused_ = false;
  // The frame last shown, for repainting and F12.
  std::array<uint8_t, kPictureWidth * kPictureHeight> shown_video_{};
  std::array<uint8_t, 768> shown_dac_{};

  TickSchedule ticks_;
  RetraceClock retrace_;
  bool last_retrace_ = false;
  int64_t retrace_seen_ = 0;
  int64_t releasing_tick_ = 0;
  uint64_t lost_ticks_ = 0;
  int64_t presented_frame_ = -1;
  std::array<uint32_t, 256> colours_{};

  int signal_fd_ = -1;
  sigset_t saved_mask_{};
  bool end_requested_ = false;
  bool ending_ = false;
  int end_signal_ = 0;
  std::function<void()> end_handler_;

  std::vector<FrameSink*> sinks_;
  KeySchedule keys_;
  SdlAudioOutput audio_;
  std::unique_ptr<TimingLog> timing_;
};

}  // namespace host
