#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/live/layout.h"
#include "host/live/screenshot.h"
#include "host/sdl/gpu_presenter.h"
#include "host/sdl/surface_presenter.h"
#include "pc/pc.h"

namespace host {
namespace {

constexpr const char* kTitle = "intro";
constexpr const char* kPausedTitle = "intro (paused)";

KeyModifiers ModifiersOf(uint16_t mod) {
  KeyModifiers modifiers;
  modifiers.shift = (mod & KMOD_SHIFT) != 0;
  modifiers.ctrl = (mod & KMOD_CTRL) != 0;
  modifiers.alt = (mod & KMOD_ALT) != 0;
  modifiers.caps_lock = (mod & KMOD_CAPS) != 0;
  modifiers.num_lock = (mod & KMOD_NUM) != 0;
  return modifiers;
}

// The picture's 4:3 shape at its own width: 320×240.
constexpr int kBaseWidth = pc::kScreenWidth;
constexpr int kBaseHeight = pc::kScreenWidth * kAspectHeight / kAspectWidth;

// The window's size as a multiple of 320×240 that fits four fifths of the desktop.
int FittingScale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
  int scale = std::min(usable.w * 4 / 5 / kBaseWidth, usable.h * 4 / 5 / kBaseHeight);
  return std::clamp(scale, 1, 4);
}

// The largest multiple of 320×240 that the desktop's usable area holds, or 0 when unknown.
int LargestScale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 0;
  return std::max(1, std::min(usable.w / kBaseWidth, usable.h / kBaseHeight));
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

SdlHost::SdlHost(SdlHostSettings settings) : LiveHost(settings.timing_log), settings_(std::move(settings)) {}

SdlHost::~SdlHost() { Close(); }

bool SdlHost::Open(std::string& error) {
  // Without X11 or Wayland SDL would probe and fall back to an invisible
  // display; a driver named in SDL_VIDEODRIVER is taken as asked.
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && SDL_getenv("DISPLAY") == nullptr &&
      SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
    error = "neither X11 nor Wayland";
    return false;
  }
  // The show takes its signals itself (CatchEndSignals, before SDL starts
  // its threads, so that none of them takes one).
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
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kBaseWidth * scale,
                             kBaseHeight * scale, flags);
  if (window_ == nullptr || !CreatePresenter(error)) {
    if (error.empty()) error = SDL_GetError();
    Close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, pc::kScreenWidth, pc::kScreenHeight);
  if (settings_.fullscreen) ToggleFullscreen();
  Render();
  return true;
}

bool SdlHost::CreatePresenter(std::string& error) {
  if (settings_.renderer != RendererChoice::kSoftware) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window_, -1, 0);
    if (renderer != nullptr && settings_.renderer == RendererChoice::kAuto && IsSoftwareRasteriser(renderer)) {
      // Rasterising in software costs more than writing the window's pixels directly.
      SDL_DestroyRenderer(renderer);
    } else if (renderer != nullptr) {
      auto gpu = std::make_unique<GpuPresenter>(renderer, settings_.whole_multiples_only);
      if (!gpu->Create()) return false;
      presenter_ = std::move(gpu);
      return true;
    } else if (settings_.renderer == RendererChoice::kGpu) {
      return false;
    }
  }
  SurfacePresenter::PreferPlainSurface();
  if (SDL_GetWindowSurface(window_) == nullptr) return false;
  presenter_ = std::make_unique<SurfacePresenter>(window_, settings_.whole_multiples_only);
  error.clear();
  return true;
}

void SdlHost::CloseWindow() {
  presenter_.reset();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

void SdlHost::Close() {
  audio_.Close();
  CloseWindow();
  if (sdl_started_) {
    SDL_Quit();
    sdl_started_ = false;
  }
}

void SdlHost::PumpEvents(pc::Pc& pc) {
  if (!sdl_started_) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(pc, event);
}

void SdlHost::WaitForEvent(int timeout_ms) {
  if (sdl_started_) SDL_WaitEventTimeout(nullptr, timeout_ms);
}

void SdlHost::HandleEvent(pc::Pc& pc, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      RequestEnd();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        RequestEnd();
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_RESTORED) {
        Render();
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
      bool first = event.key.repeat == 0;
      // Alt+Enter, F12, Pause and Ctrl+Q are the window's own: full screen
      // and back, a screenshot, a pause, the end. None reaches the show.
      if (enter && (key.mod & KMOD_ALT) != 0) {
        if (first) ToggleFullscreen();
      } else if (key.scancode == SDL_SCANCODE_F12) {
        if (first) SaveFrame();
      } else if (key.scancode == SDL_SCANCODE_PAUSE) {
        if (first) SetPaused(!paused());
      } else if (key.scancode == SDL_SCANCODE_Q && (key.mod & KMOD_CTRL) != 0 && (key.mod & (KMOD_ALT | KMOD_SHIFT)) == 0) {
        RequestEnd();
      } else {
        int layout = (key.sym >= 0x20 && key.sym < 0x7F) ? key.sym : 0;
        PressKey(pc, key.scancode, ModifiersOf(key.mod), layout);
      }
      break;
    }
    default:
      break;
  }
}

void SdlHost::PauseChanged(bool paused) {
  audio_.Pause(paused);
  if (window_ != nullptr) SDL_SetWindowTitle(window_, paused ? kPausedTitle : kTitle);
}

void SdlHost::SaveFrame() const {
  if (shown_frame() < 0) return;
  namespace fs = std::filesystem;
  std::string name = ScreenshotName(std::time(nullptr));
  // Two in one second get a number after the time.
  std::string path = name;
  for (int n = 2; fs::exists(path) && n < 100; ++n)
    path = name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png";
  std::string error;
  std::error_code ignored;
  std::string shown = fs::absolute(path, ignored).string();
  if (SaveScreenshot(path, shown_video(), shown_dac(), error)) {
    std::fprintf(stderr, "intro: picture saved as %s\n", shown.c_str());
  } else {
    std::fprintf(stderr, "intro: cannot save the picture as %s (%s)\n", shown.c_str(), error.c_str());
  }
}

bool SdlHost::Showing() const {
  return window_ != nullptr && (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void SdlHost::Present(std::span<const uint8_t> video, const pc::Palette& dac) {
  if (presenter_) presenter_->Present(video, dac);
}

void SdlHost::PictureShown(bool) { Render(); }

void SdlHost::Render() {
  if (!presenter_) return;
  if (text_mode()) {
    presenter_->Blank();
  } else {
    presenter_->Repaint();
  }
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

void SdlHost::OnPrint(std::string_view text) {
  // The message is for the terminal: the window goes first, so that it is seen.
  CloseWindow();
  LiveHost::OnPrint(text);
}

void SdlHost::OnTerminate(pc::Pc& pc, int code) {
  LiveHost::OnTerminate(pc, code);
  audio_.Close();
  CloseWindow();
}

void SdlHost::DescribeTiming(std::string& text) const {
  if (presenter_) text += "renderer " + presenter_->Name() + "\n";
  text += "underruns " + std::to_string(audio_.underruns()) + "\ndropped " + std::to_string(audio_.dropped()) +
          "\naudio " + (audio_.open() ? "open" : audio_.failed() ? "failed" : "none") + "\n";
}

}  // namespace host
