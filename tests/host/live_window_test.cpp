// The live host in a real window under Xvfb: the picture in its 4:3 area,
// a key that ends the hold, the window's close button and signals that end
// the show through its common exit, and the same frame log as headless.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) come after GoogleTest, which uses the names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <zlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace {

using testing_support::ReadText;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kGreen{0, 255, 0};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string LastLine(const fs::path& path) {
  std::string text = ReadText(path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// A program started with its own environment; stderr goes to a file.
class Process {
 public:
  Process(std::vector<std::string> args, const std::vector<std::string>& env, const fs::path& dir,
          const fs::path& err) {
    pid_ = fork();
    if (pid_ == 0) {
      // A test that dies or times out takes its programs with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(dir.c_str()) != 0) _exit(127);
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      for (const std::string& e : env) {
        auto eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The wait status once the process has ended within `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    WaitFor([&] {
      int status = 0;
      if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      return status_.has_value();
    }, limit);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class LiveWindow : public testing::Test {
 protected:
  // Windows come and go while the tests look for them (a show that ends, a
  // window manager's frames); an error about a window already gone is no
  // failure, where Xlib's default handler would end the test program.
  static int IgnoreXError(Display*, XErrorEvent*) { return 0; }

  static void SetUpTestSuite() {
    XSetErrorHandler(&IgnoreXError);
    // Several test programs start their servers at once; two that reach for
    // the same free display number race for its lock, and the loser exits.
    // A few attempts make that race harmless; a server that never comes up
    // fails every test with its own words.
    for (int attempt = 0; attempt < 5 && display_ == nullptr; ++attempt) {
      start_error_ = StartXvfb(xvfb_, display_name_);
      if (start_error_.empty()) display_ = XOpenDisplay(display_name_.c_str());
      if (start_error_.empty() && display_ == nullptr)
        start_error_ = "Xvfb started on " + display_name_ + " but XOpenDisplay failed";
      if (display_ == nullptr) {
        std::fprintf(stderr, "attempt %d: %s\n", attempt + 1, start_error_.c_str());
        StopXvfb();
      }
    }
  }
  static void TearDownTestSuite() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    StopXvfb();
  }
  static void StopXvfb() {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    xvfb_ = -1;
  }
  // Starts Xvfb on a display it picks itself and reports on a pipe
  // (-displayfd); returns what went wrong, or nothing.
  static std::string StartXvfb(pid_t& pid, std::string& name) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    fs::path log = fs::temp_directory_path() / ("xvfb_" + std::to_string(getpid()) + ".log");
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    close(fds[1]);
    // The number comes once the server listens; EOF means it ended first.
    std::string number;
    auto end = std::chrono::steady_clock::now() + 20s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[16];
      ssize_t got = read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, size_t(got));
    }
    close(fds[0]);
    std::string words = ReadText(log);
    fs::remove(log);
    if (number.find('\n') == std::string::npos) {
      return pid < 0 ? "fork failed" : "Xvfb did not start: " + words;
    }
    name = ":" + number.substr(0, number.find('\n'));
    return {};
  }
  void SetUp() override {
    // Never a skip: a test that cannot run has failed.
    ASSERT_NE(display_, nullptr) << start_error_;
    dir_ = fs::temp_directory_path() / ("live_window_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::unique_ptr<Process> Start(std::vector<std::string> args, std::vector<std::string> env = {}) {
    env.insert(env.begin(), "DISPLAY=" + display_name_);
    return std::make_unique<Process>(std::move(args), std::move(env), dir_, dir_ / "stderr");
  }

  // The show's window: the viewable window named "intro", at the top or,
  // under a window manager, inside its frame.
  static Window FindWindow(Window under = 0, int depth = 0) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (under == 0) under = DefaultRootWindow(display_);
    if (XQueryTree(display_, under, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes;
      if (XFetchName(display_, children[i], &name) && name != nullptr) {
        if (std::string(name) == "intro" && XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          found = children[i];
        }
        XFree(name);
      }
      if (found == 0 && depth < 3) found = FindWindow(children[i], depth + 1);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  static Rgb Pixel(Window window, int x, int y) {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {-1, -1, -1};
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
  }

  struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  };
  static Image Capture(Window window) {
    Image shot;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a)) return shot;
    XImage* image = XGetImage(display_, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = a.width;
    shot.height = a.height;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        shot.pixels.push_back({int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
      }
    }
    XDestroyImage(image);
    return shot;
  }
  static std::string WindowName(Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display_, window, &name) && name != nullptr) {
      text = name;
      XFree(name);
    }
    return text;
  }
  static std::pair<int, int> WindowSize(Window window) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window, &a);
    return {a.width, a.height};
  }

  // Keeps a screenshot of the window as a PPM file next to the test.
  static void SaveScreenshot(Window window, const std::string& name) {
    XWindowAttributes a;
    XGetWindowAttributes(display_, window, &a);
    XImage* image = XGetImage(display_, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return;
    std::ofstream out(name, std::ios::binary);
    out << "P6\n" << a.width << " " << a.height << "\n255\n";
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        out.put(char(p >> 16 & 0xFF)).put(char(p >> 8 & 0xFF)).put(char(p & 0xFF));
      }
    }
    XDestroyImage(image);
  }

  static void ResizeWindow(Window window, int width, int height) {
    XResizeWindow(display_, window, unsigned(width), unsigned(height));
    XSync(display_, False);
  }

  // What a window manager sends when the close button is pressed.
  static void CloseWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

  void PressKey(Window window, const std::string& key) {
    // Without a window manager, "windowfocus --sync" may wait for ever for a
    // focus event; focus, give it a moment, press, and never wait unbounded.
    std::string command = "DISPLAY=" + display_name_ + " timeout 10 xdotool windowfocus " + std::to_string(window) +
                          " sleep 0.2 key " + key;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void PressSpace(Window window) { PressKey(window, "space"); }

  Window WaitForWindowShowing(Rgb colour, int x, int y) {
    Window window = 0;
    // Looked up afresh each time: SDL may replace the window it first
    // made (to change how it draws), and the first one found is gone then.
    bool shown = WaitFor([&] {
      window = FindWindow();
      return window != 0 && Pixel(window, x, y) == colour;
    }, 15s);
    EXPECT_TRUE(shown) << "no window showing " << colour << " at " << x << "," << y;
    return shown ? window : 0;
  }

  static inline pid_t xvfb_ = -1;
  static inline std::string display_name_;
  static inline std::string start_error_;
  static inline Display* display_ = nullptr;
  fs::path dir_;
};

TEST_F(LiveWindow, HoldShowsThePictureInAFourByThreeAreaLetterboxedAndSigtermEndsCleanly) {
  auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--frame-log", (dir_ / "frames").string()});
  // 640×480: the fixture's top 20 rows white, then red on the left, blue on the right.
  Window window = WaitForWindowShowing(kRed, 100, 300);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(Pixel(window, 100, 30), kWhite);
  EXPECT_EQ(Pixel(window, 100, 60), kRed);  // 20 of 200 rows are 48 of 480
  EXPECT_EQ(Pixel(window, 500, 300), kBlue);
  // 320×200 stretched to 4:3 fills a 640×480 window: no bars above or below.
  EXPECT_EQ(Pixel(window, 320, 2), kWhite);
  EXPECT_EQ(Pixel(window, 100, 477), kRed);

  // A wider window: the 640×480 area centred between black bars.
  ResizeWindow(window, 800, 480);
  EXPECT_TRUE(WaitFor([&] { return Pixel(window, 40, 240) == kBlack && Pixel(window, 100, 300) == kRed; }, 5s));
  EXPECT_EQ(Pixel(window, 760, 240), kBlack);
  EXPECT_EQ(Pixel(window, 700, 300), kBlue);
  EXPECT_EQ(Pixel(window, 85, 300), kRed);
  SaveScreenshot(window, "live_window_letterbox.ppm");

  kill(show->pid(), SIGTERM);
  std::optional<int> status = show->Wait(3s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  // The normal exit ran: the frame log was finished.
  EXPECT_EQ(LastLine(dir_ / "frames"), "end 0");
}

TEST_F(LiveWindow, AKeyEndsTheHoldAndTheCloseButtonEndsTheShowWithCodeZero) {
  auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--frame-log", (dir_ / "frames").string()});
  Window window = WaitForWindowShowing(kRed, 100, 300);
  ASSERT_NE(window, 0u);
  PressSpace(window);
  // The second scene: green on the left.
  EXPECT_TRUE(WaitFor([&] { return Pixel(window, 100, 300) == kGreen; }, 5s));
  CloseWindow(window);
  std::optional<int> status = show->Wait(1s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(LastLine(dir_ / "frames"), "end 0");
}

// Ctrl+Q is the window's own, like the close button: the hold it does not
// reach stays, and the show ends through its normal exit.
TEST_F(LiveWindow, CtrlQEndsTheShowWithCodeZeroWithoutReachingIt) {
  auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--frame-log", (dir_ / "frames").string()});
  Window window = WaitForWindowShowing(kRed, 100, 300);
  ASSERT_NE(window, 0u);
  PressKey(window, "ctrl+q");
  std::optional<int> status = show->Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(LastLine(dir_ / "frames"), "end 0");
}

TEST_F(LiveWindow, TheFrameLogIsTheSameAsHeadlessForTheSameKeys) {
  auto live = Start({LIVE_SHOW, "--hold", "30", "--keys", "20", "--frame-log", (dir_ / "live").string()});
  std::optional<int> status = live->Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  auto headless =
      Start({LIVE_SHOW, "--headless", "--hold", "30", "--keys", "20", "--frame-log", (dir_ / "headless").string()});
  ASSERT_TRUE(headless->Wait(20s).has_value());
  std::string log = ReadText(dir_ / "live");
  // 11 fade frames, the hold cut by the key after frame 20, 11 out; then a full second scene.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 11 + 10 + 11 + 11 + 30 + 11 + 1);
  EXPECT_EQ(log, ReadText(dir_ / "headless"));
}

TEST_F(LiveWindow, SoundOutputOpensOnlyForSamplesAndGoesSilentWithoutADevice) {
  auto quiet = Start({LIVE_SHOW, "--hold", "3", "--timing-log", (dir_ / "quiet").string()});
  ASSERT_TRUE(quiet->Wait(20s).has_value());
  EXPECT_NE(ReadText(dir_ / "quiet").find("audio none"), std::string::npos);

  auto tone = Start({LIVE_SHOW, "--tone", "--hold", "3", "--timing-log", (dir_ / "tone").string()},
                    {"SDL_AUDIODRIVER=no-such-driver"});
  std::optional<int> status = tone->Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_NE(ReadText(dir_ / "tone").find("audio failed"), std::string::npos);
  std::string errors = ReadText(dir_ / "stderr");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("no sound output"), std::string::npos) << errors;

  // SDL's own choice of driver: where it finds no card, ALSA says nothing of its own.
  auto chosen = Start({LIVE_SHOW, "--tone", "--hold", "3", "--timing-log", (dir_ / "chosen").string()},
                      {"SDL_AUDIODRIVER"});
  ASSERT_TRUE(chosen->Wait(20s).has_value());
  errors = ReadText(dir_ / "stderr");
  bool failed = ReadText(dir_ / "chosen").find("audio failed") != std::string::npos;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), failed ? 1 : 0) << errors;
  EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
}

TEST_F(LiveWindow, IntroWithoutADisplaySaysSoInOneLine) {
  auto intro = Start({INTRO_PROGRAM}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  std::optional<int> status = intro->Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  std::string errors = ReadText(dir_ / "stderr");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("--headless --record show.gif"), std::string::npos) << errors;
}

TEST_F(LiveWindow, IntroInAWindowEndsAsHeadlessOnAMissingFile) {
  // An empty game directory: the first file the show opens is missing.
  auto live = Start({INTRO_PROGRAM});
  std::optional<int> live_status = live->Wait(10s);
  ASSERT_TRUE(live_status.has_value());
  std::string live_errors = ReadText(dir_ / "stderr");
  auto headless = Start({INTRO_PROGRAM, "--headless"});
  std::optional<int> headless_status = headless->Wait(10s);
  ASSERT_TRUE(headless_status.has_value());
  EXPECT_EQ(*live_status, *headless_status);
  EXPECT_EQ(live_errors, ReadText(dir_ / "stderr"));
  EXPECT_NE(live_errors.find("not found!"), std::string::npos) << live_errors;
  EXPECT_EQ(FindWindow(), 0u);
}

// The subtitles cost the live show nothing, so the window writes them too:
// Ctrl+Q ends the show, and the headlines on the screen then end with its
// last frame. The other captures belong to a headless show.
TEST_F(LiveWindow, TheWindowWritesTheSubtitlesAndEndsTheirCuesWithTheShow) {
  auto gif = Start({INTRO_PROGRAM, "--game", INTRO_GAME_DIR, "--record", "show.gif"});
  std::optional<int> gif_status = gif->Wait(10s);
  ASSERT_TRUE(gif_status.has_value());
  EXPECT_TRUE(WIFEXITED(*gif_status) && WEXITSTATUS(*gif_status) == 2);
  EXPECT_EQ(ReadText(dir_ / "stderr"), "intro: --record .gif captures the show headless; add --headless\n");

  auto show = Start(
      {INTRO_PROGRAM, "--game", INTRO_GAME_DIR, "--sound", "nosound", "--record", "show.srt", "--frame-log", "frames"});
  Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindow()) != 0; }, 10s));
  // Past the first headline's first frame, frame 3.
  std::this_thread::sleep_for(1500ms);
  PressKey(window, "ctrl+q");
  std::optional<int> status = show->Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::string srt = ReadText(dir_ / "show.srt");
  EXPECT_EQ(srt.rfind("1\n00:00:00,", 0), 0u) << srt;
  EXPECT_NE(srt.find("\nUnruhen in Karsk: Aufständische erobern die Goldreserven.\n\n"), std::string::npos) << srt;
}

// The fixture's first scene at window pixel (x, y) of a 640×480 picture,
// where the picture row is the nearest at or above: each picture row
// covers 2.4 lines. The moving marker's columns (x ≥ 632) are left out.
Rgb FirstScene(int x, int y) {
  int row = y * 200 / 480;
  return row < 20 ? kWhite : x < 320 ? kRed : kBlue;
}

std::string TimingValue(const fs::path& log, const std::string& key) {
  std::istringstream lines(ReadText(log));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

TEST_F(LiveWindow, TheRendererCanBeForcedEitherWayAndBothShowTheSharpPicture) {
  struct Case {
    const char* choice;
    bool surface;
  };
  // Xvfb has no graphics processor: the automatic choice is the surface.
  for (Case c : {Case{"software", true}, Case{"gpu", false}, Case{"auto", true}}) {
    SCOPED_TRACE(c.choice);
    auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--renderer", c.choice, "--timing-log",
                       (dir_ / "timing").string()});
    Window window = WaitForWindowShowing(kRed, 100, 300);
    ASSERT_NE(window, 0u);
    Image shot = Capture(window);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 632; ++x) {
        // The smooth last step of the GPU path blends the lines at the band's edge.
        if (!c.surface && std::abs(y - 48) <= 2) continue;
        wrong += shot.at(x, y) != FirstScene(x, y);
      }
    }
    EXPECT_EQ(wrong, 0);
    kill(show->pid(), SIGTERM);
    ASSERT_TRUE(show->Wait(3s).has_value());
    std::string renderer = TimingValue(dir_ / "timing", "renderer");
    EXPECT_EQ(renderer == "surface", c.surface) << renderer;
  }
}

// INTRO_SCALING=whole: whole multiples in both directions, the same
// picture with either renderer: at twice the size 640×400, between bars.
TEST_F(LiveWindow, WholeMultiplesAreTheSamePictureWithEitherRenderer) {
  std::vector<Image> shots;
  for (const char* choice : {"software", "gpu"}) {
    SCOPED_TRACE(choice);
    auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--whole", "--renderer", choice});
    Window window = WaitForWindowShowing(kRed, 100, 300);
    ASSERT_NE(window, 0u);
    Image shot = Capture(window);
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 632; ++x) {
        bool picture = y >= 40 && y < 440;
        int row = (y - 40) / 2;
        Rgb want = !picture ? kBlack : row < 20 ? kWhite : x < 320 ? kRed : kBlue;
        wrong += shot.at(x, y) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
    shots.push_back(std::move(shot));
    kill(show->pid(), SIGTERM);
    ASSERT_TRUE(show->Wait(3s).has_value());
  }
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(shots[0].pixels == shots[1].pixels);
}

// Full screen shows the whole picture in a 4:3 area between black bars;
// back in a window the size and the picture are as before. Without a
// window manager (a bare X server) and with one.
TEST_F(LiveWindow, FullScreenLetterboxesTheWholePictureAndAltEnterGivesTheWindowBack) {
  for (bool manager : {false, true}) {
    for (const char* renderer : {"software", "gpu"}) {
      SCOPED_TRACE(std::string(manager ? "openbox, " : "no window manager, ") + renderer);
      std::unique_ptr<Process> openbox;
      if (manager) {
        openbox = Start({"/usr/bin/openbox", "--sm-disable"});
        std::this_thread::sleep_for(1s);
      }
      auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--renderer", renderer});
      Window window = WaitForWindowShowing(kRed, 100, 300);
      ASSERT_NE(window, 0u);
      std::this_thread::sleep_for(300ms);
      Image before = Capture(window);

      PressKey(window, "alt+Return");
      ASSERT_TRUE(WaitFor([&] { return WindowSize(window) == std::pair(1280, 800); }, 5s));
      Image full;
      // The whole picture: the box of its pixels is 4:3, centred, starts with
      // the white band and ends with the red and blue rows.
      auto letterboxed = [&] {
        full = Capture(DefaultRootWindow(display_));
        int left = full.width, right = -1, top = full.height, bottom = -1;
        for (int y = 0; y < full.height; ++y) {
          for (int x = 0; x < full.width; ++x) {
            if (full.at(x, y) == kBlack) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
          }
        }
        int w = right - left + 1, h = bottom - top + 1;
        return right > 0 && std::abs(w * 3 - h * 4) <= 12 && std::abs(left - (full.width - 1 - right)) <= 1 &&
               std::abs(top - (full.height - 1 - bottom)) <= 1 && h >= 700 &&
               full.at(left + w / 4, top + 2) == kWhite && full.at(left + w / 4, bottom - 2) == kRed &&
               full.at(left + w * 3 / 4, bottom - 2) == kBlue;
      };
      EXPECT_TRUE(WaitFor(letterboxed, 5s));

      PressKey(window, "alt+Return");
      EXPECT_TRUE(WaitFor([&] { return WindowSize(window) == std::pair(640, 480); }, 5s));
      Image after;
      auto same = [&] {
        after = Capture(window);
        if (after.width != before.width || after.height != before.height) return false;
        for (int y = 0; y < after.height; ++y) {
          for (int x = 0; x < 632; ++x) {
            if (after.at(x, y) != before.at(x, y)) return false;
          }
        }
        return true;
      };
      EXPECT_TRUE(WaitFor(same, 5s));
      kill(show->pid(), SIGTERM);
      ASSERT_TRUE(show->Wait(3s).has_value());
    }
  }
}

TEST_F(LiveWindow, AScaleTooLargeForTheDisplayIsReducedWithOneLine) {
  auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "9"});
  Window window = WaitForWindowShowing(kRed, 100, 600);
  ASSERT_NE(window, 0u);
  // 1280×800 holds 320×240 three times.
  EXPECT_EQ(WindowSize(window), std::pair(960, 720));
  kill(show->pid(), SIGTERM);
  ASSERT_TRUE(show->Wait(3s).has_value());
  std::string errors = ReadText(dir_ / "stderr");
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_NE(errors.find("--scale 9 does not fit the display; using --scale 3"), std::string::npos) << errors;
}

// The frame log's lines as (vram, dac) pairs of CRCs.
std::vector<std::pair<std::string, std::string>> LoggedFrames(const fs::path& log) {
  std::vector<std::pair<std::string, std::string>> frames;
  std::istringstream lines(ReadText(log));
  std::string n, vram, dac, words;
  while (lines >> n >> vram >> dac >> words) frames.emplace_back(vram, dac);
  return frames;
}

std::string Crc(const std::vector<uint8_t>& bytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08lx", crc32(0, bytes.data(), unsigned(bytes.size())));
  return text;
}

TEST_F(LiveWindow, F12SavesTheShownFrameAsAPngInItsOwnColoursAndTheShowGoesOn) {
  auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--frame-log", (dir_ / "frames").string()});
  Window window = WaitForWindowShowing(kRed, 100, 300);
  ASSERT_NE(window, 0u);
  PressKey(window, "F12");
  std::string errors;
  ASSERT_TRUE(WaitFor([&] { return (errors = ReadText(dir_ / "stderr")).find('\n') != std::string::npos; }, 5s));
  ASSERT_EQ(errors.rfind("intro: picture saved as ", 0), 0u) << errors;
  fs::path path = errors.substr(24, errors.find('\n') - 24);
  EXPECT_EQ(path.parent_path(), dir_);
  EXPECT_EQ(path.filename().string().rfind("intro-", 0), 0u);
  // F12 is not a key of the show: the hold goes on in the first scene.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Pixel(window, 100, 300), kRed);
  kill(show->pid(), SIGTERM);
  ASSERT_TRUE(show->Wait(3s).has_value());

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  std::vector<uint8_t> indices(PNG_IMAGE_SIZE(image));
  std::vector<uint8_t> colours(PNG_IMAGE_COLORMAP_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, indices.data(), 0, colours.data()));
  ASSERT_EQ(image.colormap_entries, 256u);
  // Back to the DAC's 6 bits, the picture and its colours are a frame of the log.
  std::vector<uint8_t> dac(768);
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t(colours[i] >> 2);
  auto frames = LoggedFrames(dir_ / "frames");
  EXPECT_NE(std::find(frames.begin(), frames.end(), std::pair(Crc(indices), Crc(dac))), frames.end())
      << Crc(indices) << " " << Crc(dac);
  EXPECT_EQ(indices[100 * 320 + 100], 1);
  EXPECT_EQ(std::vector<uint8_t>(colours.begin() + 3, colours.begin() + 6), std::vector<uint8_t>({255, 0, 0}));
}

TEST_F(LiveWindow, PauseFreezesTheShowAndItsFrameLogStaysTheSame) {
  auto live = Start({LIVE_SHOW, "--tone", "--hold", "40", "--scale", "2", "--frame-log", (dir_ / "live").string(),
                     "--timing-log", (dir_ / "timing").string()},
                    {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"});
  Window window = WaitForWindowShowing(kRed, 100, 300);
  ASSERT_NE(window, 0u);
  PressKey(window, "Pause");
  std::this_thread::sleep_for(300ms);
  // Standing still: the marker on the right edge does not move.
  Image first = Capture(window);
  std::this_thread::sleep_for(1500ms);
  Image second = Capture(window);
  EXPECT_TRUE(first.pixels == second.pixels);
  EXPECT_EQ(WindowName(window), "intro (paused)");
  PressKey(window, "Pause");
  EXPECT_TRUE(WaitFor([&] { return WindowName(window) == "intro"; }, 5s)) << WindowName(window);
  std::optional<int> status = live->Wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  auto headless = Start({LIVE_SHOW, "--headless", "--hold", "40", "--frame-log", (dir_ / "headless").string()});
  ASSERT_TRUE(headless->Wait(20s).has_value());
  // Neither press reached the show: the holds ran their full length.
  std::string log = ReadText(dir_ / "live");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 * (11 + 40 + 11) + 1);
  EXPECT_EQ(log, ReadText(dir_ / "headless"));
  // Without the schedule moved on, the 1.8 s pause would give up over 20
  // ticks at once; a stall of a machine busy with other tests may cost a
  // few now and then.
  EXPECT_LT(std::stoi(TimingValue(dir_ / "timing", "lost")), 10);
  // The sound goes on from where it stood: at most the one short stall
  // that such a busy machine may cause as the device starts again.
  EXPECT_LE(std::stoi(TimingValue(dir_ / "timing", "underruns")), 1);
}

TEST_F(LiveWindow, AHiddenWindowIsSentNoFrames) {
  auto show = Start({LIVE_SHOW, "--hold", "60", "--scale", "2", "--frame-log", (dir_ / "frames").string(),
                     "--timing-log", (dir_ / "timing").string()});
  Window window = WaitForWindowShowing(kRed, 100, 300);
  ASSERT_NE(window, 0u);
  XUnmapWindow(display_, window);
  XSync(display_, False);
  std::this_thread::sleep_for(1500ms);
  XMapWindow(display_, window);
  XSync(display_, False);
  ASSERT_TRUE(show->Wait(20s).has_value());
  std::string frames = ReadText(dir_ / "frames");
  std::string timing = ReadText(dir_ / "timing");
  long composed = std::count(frames.begin(), frames.end(), '\n') - 1;
  long presented = 0;
  for (size_t at = timing.find("frame "); at != std::string::npos; at = timing.find("\nframe ", at + 1)) ++presented;
  // 1.5 s is about 27 frames not sent.
  EXPECT_LE(presented, composed - 20) << presented << " of " << composed;
  EXPECT_GE(presented, composed - 40) << presented << " of " << composed;
}

// Xvfb offers no direct rendering: the automatic choice takes the surface
// without loading OpenGL to find out, which would hold up the first frame.
// A renderer asked for by name is still made through OpenGL.
TEST_F(LiveWindow, TheAutomaticChoiceLoadsNoOpenGlWhereTheServerHasNoDirectRendering) {
  for (auto [choice, loads] : {std::pair{"auto", false}, std::pair{"gpu", true}}) {
    SCOPED_TRACE(choice);
    auto show = Start({LIVE_SHOW, "--hold", "100000", "--scale", "2", "--renderer", choice});
    ASSERT_NE(WaitForWindowShowing(kRed, 100, 300), 0u);
    std::string maps = ReadText("/proc/" + std::to_string(show->pid()) + "/maps");
    EXPECT_EQ(maps.find("libGL") != std::string::npos, loads);
    kill(show->pid(), SIGTERM);
    ASSERT_TRUE(show->Wait(3s).has_value());
  }
}

}  // namespace
