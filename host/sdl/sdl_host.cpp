#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/live/layout.h"
#include "host/live/live_clock.h"
#include "host/live/screenshot.h"
#include "host/sdl/gpu_presenter.h"
#include "host/sdl/surface_presenter.h"
#include "pc/pc.h"
#include "pc/pit.h"
#include "shared/printable/printable.h"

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

// The X display of a window and the copy of Xlib that SDL has loaded, so
// that Xlib can be asked without linking it; empty off X11.
class XlibOfWindow {
 public:
  explicit XlibOfWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    library_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    display_ = info.info.x11.display;
  }
  ~XlibOfWindow() {
    if (library_ != nullptr) dlclose(library_);
  }
  XlibOfWindow(const XlibOfWindow&) = delete;
  XlibOfWindow& operator=(const XlibOfWindow&) = delete;

  bool loaded() const { return library_ != nullptr; }
  Display* display() const { return display_; }
  template <typename Function>
  Function* Find(const char* name) const {
    return library_ != nullptr ? reinterpret_cast<Function*>(dlsym(library_, name)) : nullptr;
  }

 private:
  void* library_ = nullptr;
  Display* display_ = nullptr;
};

// True unless the window is on an X display that no window manager looks
// after (_NET_SUPPORTING_WM_CHECK missing on the root window).
bool HasWindowManager(SDL_Window* window) {
  XlibOfWindow xlib(window);
  if (!xlib.loaded()) return true;
  using Atom = unsigned long;
  auto intern = xlib.Find<Atom(Display*, const char*, int)>("XInternAtom");
  auto root_of = xlib.Find<unsigned long(Display*)>("XDefaultRootWindow");
  auto property = xlib.Find<int(Display*, unsigned long, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**)>("XGetWindowProperty");
  auto release = xlib.Find<int(void*)>("XFree");
  if (intern == nullptr || root_of == nullptr || property == nullptr || release == nullptr) return true;
  Display* display = xlib.display();
  Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", 1);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool managed = check != 0 &&
                 property(display, root_of(display), check, 0, 1, 0, 0 /* AnyPropertyType */, &type, &format, &items,
                          &after, &data) == 0 &&
                 items > 0;
  if (data != nullptr) release(data);
  return managed;
}

// False when the window is on an X server that offers no direct rendering
// (none of DRI3, DRI2, the old XFree86-DRI or NVIDIA's own GLX): OpenGL
// there can only rasterise in software (Xvfb, most remote desktops), and
// one question to the server tells so without loading OpenGL to ask it.
bool MayRenderInHardware(SDL_Window* window) {
  XlibOfWindow xlib(window);
  auto list = xlib.Find<char**(Display*, int*)>("XListExtensions");
  auto release = xlib.Find<int(char**)>("XFreeExtensionList");
  if (list == nullptr || release == nullptr) return true;
  int count = 0;
  char** names = list(xlib.display(), &count);
  if (names == nullptr) return true;
  bool direct = false;
  for (int i = 0; i < count && !direct; ++i) {
    for (std::string_view extension : {"DRI3", "DRI2", "XFree86-DRI", "NV-GLX"}) direct |= names[i] == extension;
  }
  release(names);
  return direct;
}

// Nanoseconds since the live host's zero, which is also the timing log's.
int64_t SinceZero(const LiveHost& host) {
  return static_cast<int64_t>(static_cast<unsigned __int128>(host.Now()) * 1'000'000'000u / pc::kPitHz);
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
  opened_ns_ = SinceZero(*this);
  return true;
}

bool SdlHost::CreatePresenter(std::string& error) {
  // The automatic choice makes a renderer only where it may be a graphics
  // processor's: loading OpenGL takes longer than the window's first frame.
  bool try_renderer = settings_.renderer == RendererChoice::kGpu ||
                      (settings_.renderer == RendererChoice::kAuto && MayRenderInHardware(window_));
  if (try_renderer) {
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
    case SDL_QUIT: RequestEnd(); break;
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
      } else if (key.scancode == SDL_SCANCODE_Q && (key.mod & KMOD_CTRL) != 0 &&
                 (key.mod & (KMOD_ALT | KMOD_SHIFT)) == 0) {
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
  std::string shown = printable::Escape(fs::absolute(path, ignored).string());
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
  // The monotonic clock at the log's zero, so that a script can set the
  // times against its own (the moment it started the program).
  text += "zero " + std::to_string(MonotonicNanoseconds() - SinceZero(*this)) + "\n";
  text += "opened " + std::to_string(opened_ns_) + "\n";
  text += "underruns " + std::to_string(audio_.underruns()) + "\ndropped " + std::to_string(audio_.dropped()) +
          "\naudio " +
          (audio_.open()     ? "open"
           : audio_.failed() ? "failed"
                             : "none") +
          "\n";
}

}  // namespace host
