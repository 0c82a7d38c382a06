#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/common/standard_error.h"
#include "host/sdl/keymap.h"
#include "host/sdl/screenshot.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/pc.h"
#include "pc/vga.h"

namespace host {
namespace {

// Ticks overdue by more than this (a stopped process, a debugger) are given
// up rather than delivered in one burst.
constexpr uint64_t kCatchUpTicks = 4;

constexpr uint32_t Spread(uint8_t v) { return pc::WidenDacComponent(v); }

KeyModifiers ModifiersOf(uint16_t mod) {
  KeyModifiers modifiers;
  modifiers.shift = (mod & KMOD_SHIFT) != 0;
  modifiers.ctrl = (mod & KMOD_CTRL) != 0;
  modifiers.alt = (mod & KMOD_ALT) != 0;
  modifiers.caps_lock = (mod & KMOD_CAPS) != 0;
  modifiers.num_lock = (mod & KMOD_NUM) != 0;
  return modifiers;
}

// The window's size as a multiple of 320×240 that fits four fifths of the desktop.
int FittingScale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
  int scale = std::min(usable.w * 4 / 5 / 320, usable.h * 4 / 5 / 240);
  return std::clamp(scale, 1, 4);
}

// The largest multiple of 320×240 that the desktop's usable area holds, or 0 when unknown.
int LargestScale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 0;
  return std::max(1, std::min(usable.w / 320, usable.h / 240));
}

// True unless the window is on an X display that no window manager looks
// after (_NET_SUPPORTING_WM_CHECK missing on the root window). Xlib is
// asked through the copy SDL has loaded.
bool HasWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (xlib == nullptr) return true;
  using Atom = unsigned long;
  auto intern = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(xlib, "XInternAtom"));
  auto root_of = reinterpret_cast<unsigned long (*)(Display*)>(dlsym(xlib, "XDefaultRootWindow"));
  auto property = reinterpret_cast<int (*)(Display*, unsigned long, Atom, long, long, int, Atom, Atom*, int*,
                                           unsigned long*, unsigned long*, unsigned char**)>(
      dlsym(xlib, "XGetWindowProperty"));
  auto release = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFree"));
  bool managed = true;
  if (intern != nullptr && root_of != nullptr && property != nullptr && release != nullptr) {
    Display* display = info.info.x11.display;
    Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", 1);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    managed = check != 0 && property(display, root_of(display), check, 0, 1, 0, 0 /* AnyPropertyType */, &type,
                                     &format, &items, &after, &data) == 0 && items > 0;
    if (data != nullptr) release(data);
  }
  dlclose(xlib);
  return managed;
}

}  // namespace

SdlHost::SdlHost(SdlHostSettings settings) : settings_(std::move(settings)) {
  int64_t start = MonotonicNanoseconds();
  ticks_ = TickSchedule(start);
  retrace_ = RetraceClock(start);
}

SdlHost::~SdlHost() { Close(); }

bool SdlHost::Open(std::string& error) {
  // Without X11 or Wayland SDL would probe and fall back to an invisible
  // display; a driver named in SDL_VIDEODRIVER is taken as asked.
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && SDL_getenv("DISPLAY") == nullptr &&
      SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
    error = "neither X11 nor Wayland";
    return false;
  }
  // SIGINT and SIGTERM arrive through a descriptor that the host reads at
  // its polls; blocked before SDL starts its threads, so none of them takes one.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, &saved_mask_);
  signal_fd_ = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Alt+Enter and every other key belong to the show, not to the desktop.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    Close();
    return false;
  }
  sdl_started_ = true;
  // SDL falls back to an invisible offscreen display; that counts as none,
  // unless asked for by name.
  std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    error = "neither X11 nor Wayland";
    Close();
    return false;
  }
  int scale = settings_.scale;
  if (int largest = LargestScale(); scale > largest && largest > 0) {
    std::fprintf(stderr, "intro: --scale %d does not fit the display; using --scale %d\n", scale, largest);
    scale = largest;
  }
  if (scale <= 0) scale = FittingScale();
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  window_ = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale, flags);
  if (window_ == nullptr || !CreatePresenter(error)) {
    if (error.empty()) error = SDL_GetError();
    Close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kPictureWidth, kPictureHeight);
  if (settings_.fullscreen) ToggleFullscreen();
  if (!settings_.timing_log.empty()) timing_ = std::make_unique<TimingLog>();
  Render();
  return true;
}

bool SdlHost::CreatePresenter(std::string& error) {
  if (settings_.renderer != RendererChoice::kSoftware) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ != nullptr && settings_.renderer == RendererChoice::kAuto && IsSoftwareRasteriser(renderer_)) {
      // Rasterising in software costs more than writing the window's pixels directly.
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    } else if (renderer_ != nullptr) {
      picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kPictureWidth,
                                   kPictureHeight);
      if (picture_ == nullptr) return false;
      SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
      return true;
    } else if (settings_.renderer == RendererChoice::kGpu) {
      return false;
    }
  }
  SurfacePresenter::PreferPlainSurface();
  if (SDL_GetWindowSurface(window_) == nullptr) return false;
  surface_ = std::make_unique<SurfacePresenter>(window_);
  error.clear();
  return true;
}

void SdlHost::CloseWindow() {
  surface_.reset();
  if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  sharp_ = nullptr;
  picture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  sharp_width_ = sharp_height_ = 0;
}

void SdlHost::Close() {
  audio_.Close();
  CloseWindow();
  if (sdl_started_) {
    SDL_Quit();
    sdl_started_ = false;
  }
  if (signal_fd_ >= 0) {
    close(signal_fd_);
    signal_fd_ = -1;
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
}

uint64_t SdlHost::Now() const { return TickSchedule::PitClocks(MonotonicNanoseconds() - ticks_.start_ns()); }

bool SdlHost::DeliverDueTicks(pc::Pc& pc, int64_t now) {
  if (now < ticks_.NextDue()) return false;
  lost_ticks_ += ticks_.Skip(now, kCatchUpTicks);
  while (ticks_.NextDue() <= now) {
    int64_t due = ticks_.NextDue();
    ticks_.Advance();
    releasing_tick_ = due;
    if (timing_ && timing_->tick_count < TimingLog::kCapacity) {
      timing_->ticks[timing_->tick_count++] = {due, MonotonicNanoseconds()};
    }
    pc.RaiseTimerInterrupt();
  }
  return true;
}

void SdlHost::WaitForInterrupt(pc::Pc& pc) {
  // The program halts here with its frame written: the picture is complete.
  PresentIfNew(pc, pc.vga().current_frame(), MonotonicNanoseconds());
  for (;;) {
    keys_.Deliver(pc, pc.vga().current_frame());
    PumpEvents(pc);
    EndIfAsked(pc);
    if (DeliverDueTicks(pc, MonotonicNanoseconds())) return;
    SleepUntil(ticks_.NextDue());
  }
}

void SdlHost::Poll(pc::Pc& pc) {
  PumpEvents(pc);
  EndIfAsked(pc);
  DeliverDueTicks(pc, MonotonicNanoseconds());
}

bool SdlHost::InRetrace(pc::Pc& pc) {
  int64_t now = MonotonicNanoseconds();
  bool retrace = retrace_.InRetrace(now);
  if (pc.cpu().running()) {
    // A driver reading the register gets the state of the moment: its own
    // loops are bounded by its budget, and the host never sleeps under it.
    last_retrace_ = retrace;
    return retrace;
  }
  if (retrace == last_retrace_) {
    // A wait for the other state: sleep until it comes, letting the ticks
    // that fall due meanwhile in at their times and taking in events and
    // signals at each wake-up. The change is reported even if the wake-up
    // came after the short retrace was over.
    int64_t change = retrace_.NextChange(now);
    for (;;) {
      PumpEvents(pc);
      EndIfAsked(pc);
      int64_t due = ticks_.NextDue();
      if (due >= change) break;
      SleepUntil(due);
      DeliverDueTicks(pc, MonotonicNanoseconds());
    }
    SleepUntil(change);
    retrace = !retrace;
    if (retrace) retrace_seen_ = change;
  } else if (retrace) {
    retrace_seen_ = retrace_.RetraceStart(now);
  }
  last_retrace_ = retrace;
  return retrace;
}

void SdlHost::PumpEvents(pc::Pc& pc) {
  ReadSignals();
  if (!sdl_started_) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(pc, event);
  if (paused_) HoldWhilePaused(pc);
}

void SdlHost::HandleEvent(pc::Pc& pc, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      end_requested_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        end_requested_ = true;
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_RESTORED) {
        Render();
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
      // Alt+Enter, F12 and Pause are the host's own: full screen and back,
      // a screenshot, a pause. None reaches the show.
      if (enter && (key.mod & KMOD_ALT) != 0) {
        if (event.key.repeat == 0) ToggleFullscreen();
        break;
      }
      if (key.scancode == SDL_SCANCODE_F12) {
        if (event.key.repeat == 0) SaveFrame();
        break;
      }
      if (key.scancode == SDL_SCANCODE_PAUSE) {
        if (event.key.repeat == 0) paused_ = !paused_;
        break;
      }
      // While paused the show takes no keys.
      if (paused_) break;
      int layout = (key.sym >= 0x20 && key.sym < 0x7F) ? key.sym : 0;
      if (auto pc_key = TranslateKey(key.scancode, ModifiersOf(key.mod), layout)) {
        pc.bios().PushKey(pc_key->scan_code, pc_key->character);
      }
      break;
    }
    default:
      break;
  }
}

void SdlHost::HoldWhilePaused(pc::Pc& pc) {
  int64_t from = MonotonicNanoseconds();
  audio_.Pause(true);
  while (paused_ && !end_requested_) {
    SDL_Event event;
    // Woken by the next event; a signal is seen within a tenth of a second.
    if (SDL_WaitEventTimeout(&event, 100) != 0) HandleEvent(pc, event);
    ReadSignals();
  }
  paused_ = false;
  int64_t held = MonotonicNanoseconds() - from;
  ticks_.Shift(held);
  retrace_.Shift(held);
  audio_.Pause(false);
}

void SdlHost::SaveFrame() const {
  if (presented_frame_ < 0) return;
  namespace fs = std::filesystem;
  std::string name = ScreenshotName(std::time(nullptr));
  // Two in one second get a number after the time.
  std::string path = name;
  for (int n = 2; fs::exists(path) && n < 100; ++n)
    path = name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png";
  std::string error;
  std::error_code ignored;
  std::string shown = fs::absolute(path, ignored).string();
  if (SaveScreenshot(path, shown_video_, shown_dac_, error)) {
    std::fprintf(stderr, "intro: picture saved as %s\n", shown.c_str());
  } else {
    std::fprintf(stderr, "intro: cannot save the picture as %s (%s)\n", shown.c_str(), error.c_str());
  }
}

void SdlHost::ReadSignals() {
  if (signal_fd_ < 0) return;
  signalfd_siginfo info{};
  while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    end_requested_ = true;
    if (end_signal_ == 0) end_signal_ = static_cast<int>(info.ssi_signo);
  }
}

void SdlHost::EndIfAsked(pc::Pc& pc) {
  if (!end_requested_ || ending_) return;
  if (pc.cpu().running()) {
    // Under x86 code nothing may unwind: the call stops, and the show ends
    // at the next wait or key check in the program's own code.
    pc.cpu().Stop(pc::CpuResult::kEndRequested);
    return;
  }
  ending_ = true;
  if (end_handler_) end_handler_();
  pc.Terminate(0);
}

void SdlHost::OnKeyboardPoll(pc::Pc& pc) {
  keys_.Deliver(pc, pc.vga().current_frame());
  PumpEvents(pc);
  EndIfAsked(pc);
}

void SdlHost::PresentIfNew(pc::Pc& pc, int64_t frame, int64_t now) {
  if (frame <= presented_frame_ || window_ == nullptr || text_mode_) return;
  // A hidden or minimised window is sent nothing; once back, it shows the next frame.
  if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) return;
  presented_frame_ = frame;
  std::memcpy(shown_video_.data(), pc.vga().video(), shown_video_.size());
  shown_dac_ = pc.vga().dac();
  if (surface_) {
    surface_->Present(shown_video_, shown_dac_);
  } else {
    ConvertPicture();
    Render();
  }
  if (timing_ && timing_->frame_count < TimingLog::kCapacity) {
    timing_->frames[timing_->frame_count++] = {releasing_tick_, retrace_seen_, now, MonotonicNanoseconds()};
  }
}

void SdlHost::ConvertPicture() {
  const std::array<uint8_t, 768>& dac = shown_dac_;
  for (size_t i = 0; i < colours_.size(); ++i) {
    colours_[i] = 0xFF000000u | Spread(dac[3 * i]) << 16 | Spread(dac[3 * i + 1]) << 8 | Spread(dac[3 * i + 2]);
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  const uint8_t* video = shown_video_.data();
  for (int y = 0; y < kPictureHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* source = video + y * kPictureWidth;
    for (int x = 0; x < kPictureWidth; ++x) row[x] = colours_[source[x]];
  }
  SDL_UnlockTexture(picture_);
}

void SdlHost::Render() {
  if (surface_) {
    if (text_mode_) {
      surface_->Blank();
    } else {
      surface_->Repaint();
    }
    return;
  }
  if (renderer_ == nullptr) return;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (!text_mode_) {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    PictureLayout layout = PlacePicture(width, height, settings_.whole_multiples_only);
    SDL_Rect area{layout.x, layout.y, layout.width, layout.height};
    SDL_Texture* source = picture_;
    if (!layout.exact && SDL_RenderTargetSupported(renderer_)) {
      // Sharp pixels: nearest to the whole multiple, then one smooth step.
      int sharp_width = kPictureWidth * layout.scale_x;
      int sharp_height = kPictureHeight * layout.scale_y;
      if (sharp_ == nullptr || sharp_width != sharp_width_ || sharp_height != sharp_height_) {
        if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
        sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sharp_width,
                                   sharp_height);
        sharp_width_ = sharp_width;
        sharp_height_ = sharp_height;
        if (sharp_ != nullptr) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
      }
      if (sharp_ != nullptr && SDL_SetRenderTarget(renderer_, sharp_) == 0) {
        SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        source = sharp_;
      }
    }
    SDL_RenderCopy(renderer_, source, nullptr, &area);
  }
  SDL_RenderPresent(renderer_);
}

void SdlHost::ToggleFullscreen() {
  if (window_ == nullptr) return;
  bool full = bare_fullscreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (!full) {
    SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
  }
  if (bare_fullscreen_ || (!full && !HasWindowManager(window_))) {
    // A bare X server: asking for full screen would change nothing but SDL's
    // idea of the size, and the picture would be drawn cropped. The window
    // covers the display itself instead, and goes back where it was.
    SDL_Rect display{};
    SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display);
    bare_fullscreen_ = !full;
    SDL_SetWindowBordered(window_, full ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowPosition(window_, full ? windowed_x_ : display.x, full ? windowed_y_ : display.y);
    SDL_SetWindowSize(window_, full ? windowed_width_ : display.w, full ? windowed_height_ : display.h);
  } else {
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (full && windowed_width_ > 0) SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
  }
  Render();
}

void SdlHost::OnVideoMode(pc::Pc&, uint8_t mode) {
  text_mode_ = mode != pc::kMode320x200x256;
  Render();
}

void SdlHost::OnFrame(pc::Pc& pc, const pc::FrameRecord& frame) {
  for (FrameSink* sink : sinks_) sink->Frame(pc, frame);
  // A frame the program never halted after (its work ran past the next
  // tick) is shown now, as the next retrace begins: still whole.
  PresentIfNew(pc, frame.index, MonotonicNanoseconds());
}

void SdlHost::OnPrint(std::string_view text) {
  // The message is for the terminal: the window goes first, so that it is seen.
  CloseWindow();
  PrintToStandardError(text);
}

void SdlHost::OnTerminate(pc::Pc& pc, int code) {
  for (FrameSink* sink : sinks_) sink->End(pc, code);
  WriteTimingLog(pc);
  audio_.Close();
  CloseWindow();
}

void SdlHost::WriteTimingLog(pc::Pc&) const {
  if (!timing_) return;
  std::FILE* file = std::fopen(settings_.timing_log.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "intro: cannot write timing log '%s'\n", settings_.timing_log.c_str());
    return;
  }
  int64_t start = ticks_.start_ns();
  for (size_t i = 0; i < timing_->tick_count; ++i) {
    const TickTime& t = timing_->ticks[i];
    std::fprintf(file, "tick %" PRId64 " %" PRId64 "\n", t.due - start, t.raised - start);
  }
  for (size_t i = 0; i < timing_->frame_count; ++i) {
    const FrameTime& f = timing_->frames[i];
    std::fprintf(file, "frame %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 "\n", f.tick_due - start,
                 f.retrace - start, f.ready - start, f.shown - start);
  }
  SDL_RendererInfo info{};
  if (surface_) {
    std::fprintf(file, "renderer surface\n");
  } else if (renderer_ != nullptr && SDL_GetRendererInfo(renderer_, &info) == 0) {
    std::fprintf(file, "renderer %s\n", info.name);
  }
  std::fprintf(file, "lost %" PRIu64 "\nunderruns %" PRIu64 "\ndropped %" PRIu64 "\naudio %s\n", lost_ticks_,
               audio_.underruns(), audio_.dropped(), audio_.open() ? "open" : audio_.failed() ? "failed" : "none");
  std::fclose(file);
}

}  // namespace host
