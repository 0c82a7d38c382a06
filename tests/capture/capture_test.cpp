#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <sstream>
#include <typeinfo>
#include <string>
#include <vector>

#include "host/common/capture.h"
#include "pc/vga.h"
#include "host/common/frame_log.h"
#include "host/common/dro_writer.h"
#include "host/common/gif_capture.h"
#include "host/common/midi_file_writer.h"
#include "host/headless/headless_host.h"
#include "host/common/mp4_capture.h"
#include "host/common/wav_writer.h"
#include "pc/pc.h"
#include "tests/support/machine.h"
#include "tests/support/spawn.h"

namespace {

// A host whose clock the test sets.
struct ClockHost : host::HeadlessHost {
  uint64_t now = 0;
  uint64_t Now() const override { return now; }
};

using Rgb = std::array<uint8_t, 768>;
using Pixels = std::vector<uint8_t>;

// A frame the captures are handed: indices and the DAC's 6-bit colours.
struct TestFrame {
  Pixels video = Pixels(64000, 0);
  Rgb dac{};
};

uint8_t Widen(uint8_t v) { return pc::WidenDacComponent(v); }

// Feeds `frames` to `sink`, one tick apart, as the headless host reports them.
void Feed(host::FrameSink& sink, const std::vector<TestFrame>& frames) {
  ClockHost clock;
  pc::Pc pc(clock);
  for (size_t i = 0; i < frames.size(); ++i) {
    clock.now = (i + 1) * pc::kPitClocksPerTick;
    pc::FrameRecord record;
    record.index = static_cast<uint32_t>(i);
    record.video = frames[i].video;
    record.dac = &frames[i].dac;
    sink.Frame(pc, record);
  }
  sink.End(pc, 0);
}

// The GIF as a viewer shows it: the canvas after each image, and each
// image's delay, rectangle and whether it carried its own colours.
struct Decoded {
  std::vector<std::vector<uint8_t>> canvases;  // 320*200*3 bytes each
  std::vector<int> delays;
  std::vector<GifImageDesc> rects;
  std::vector<bool> local;
};

Decoded Decode(const std::string& path) {
  Decoded out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (!gif) return out;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  std::vector<uint8_t> canvas(64000 * 3, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const GifColorType& c = map->Colors[image.RasterBits[y * d.Width + x]];
        size_t at = (static_cast<size_t>(d.Top + y) * 320 + static_cast<size_t>(d.Left + x)) * 3;
        canvas[at] = c.Red;
        canvas[at + 1] = c.Green;
        canvas[at + 2] = c.Blue;
      }
    }
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    out.canvases.push_back(canvas);
    out.delays.push_back(control.DelayTime);
    out.rects.push_back(d);
    out.local.push_back(d.ColorMap != nullptr);
  }
  DGifCloseFile(gif, &error);
  return out;
}

std::vector<uint8_t> ToRgb(const TestFrame& frame) {
  std::vector<uint8_t> rgb(64000 * 3);
  for (size_t i = 0; i < 64000; ++i) {
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = Widen(frame.dac[frame.video[i] * 3 + c]);
  }
  return rgb;
}

// A little show: a black screen, a picture fading in, a column of text
// scrolling over it, and a stretch in which nothing moves.
std::vector<TestFrame> LittleShow() {
  std::vector<TestFrame> frames;
  TestFrame frame;
  for (size_t i = 0; i < 64000; ++i) frame.video[i] = static_cast<uint8_t>(1 + (i % 320) / 40 + (i / 320) / 50 * 8);
  frames.push_back(frame);
  for (int step = 1; step <= 6; ++step) {
    for (int e = 1; e < 254; ++e) {
      frame.dac[e * 3] = static_cast<uint8_t>(e % 64 * step / 6);
      frame.dac[e * 3 + 1] = static_cast<uint8_t>((e * 3) % 64 * step / 6);
      frame.dac[e * 3 + 2] = static_cast<uint8_t>(63 * step / 6);
    }
    frames.push_back(frame);
  }
  frame.dac[254 * 3] = 60;
  frame.dac[254 * 3 + 1] = 50;
  for (int row = 0; row < 12; ++row) {
    TestFrame text = frame;
    for (int x = 140; x < 180; ++x) text.video[static_cast<size_t>(150 - row) * 320 + static_cast<size_t>(x)] = 254;
    frames.push_back(text);
    frame = text;
  }
  for (int still = 0; still < 9; ++still) frames.push_back(frame);
  // Back to the first frame's colours, which need no table of their own.
  frames.push_back(frames.front());
  return frames;
}

TEST(GifCapture, ShowsEveryFrameWithItsOwnColours) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "show.gif").string();
  std::vector<TestFrame> frames = LittleShow();
  host::GifCapture gif;
  std::string error;
  ASSERT_TRUE(gif.Open(path, {}, error)) << error;
  Feed(gif, frames);
  ASSERT_TRUE(gif.Close(error)) << error;

  Decoded decoded = Decode(path);
  // The nine still frames merge into the last text frame before them.
  ASSERT_EQ(decoded.canvases.size(), frames.size() - 9);
  for (size_t i = 0; i < decoded.canvases.size(); ++i) {
    size_t shown = i + 1 == decoded.canvases.size() ? frames.size() - 1 : i;
    EXPECT_EQ(decoded.canvases[i], ToRgb(frames[shown])) << "image " << i;
  }
  // The first image fills the screen under the global colours; the fade
  // redraws the whole picture with colours of its own; a text row moving
  // over a still palette redraws only the two rows that changed.
  EXPECT_FALSE(decoded.local[0]);
  EXPECT_EQ(decoded.rects[0].Width * decoded.rects[0].Height, 64000);
  EXPECT_TRUE(decoded.local[3]);
  EXPECT_EQ(decoded.rects[3].Width * decoded.rects[3].Height, 64000);
  const GifImageDesc& row = decoded.rects[9];
  EXPECT_EQ(row.Left, 140);
  EXPECT_EQ(row.Width, 40);
  EXPECT_EQ(row.Height, 1);
  // Ticks of 5.49 hundredths: 5 or 6 each, the whole as long as the show.
  size_t merged = decoded.delays.size() - 2;
  for (size_t i = 0; i < decoded.delays.size(); ++i) {
    if (i == merged) continue;
    EXPECT_TRUE(decoded.delays[i] == 5 || decoded.delays[i] == 6) << "image " << i << ": " << decoded.delays[i];
  }
  int total = std::accumulate(decoded.delays.begin(), decoded.delays.end(), 0);
  EXPECT_EQ(total, static_cast<int>((frames.size() * pc::kPitClocksPerTick * 100 + pc::kPitHz / 2) / pc::kPitHz));
  // The last text frame and the nine like it make one image of ten ticks.
  EXPECT_GE(decoded.delays[merged], 10 * 5);
  EXPECT_FALSE(decoded.local.back());
}

TEST(GifCapture, FileGetsTheUsersUsualPermissionsAndBadPathsSaySo) {
  testing_support::TempDir dir;
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    std::string path = (dir.path() / ("m" + std::to_string(mask) + ".gif")).string();
    mode_t before = umask(mask);
    host::GifCapture gif;
    std::string error;
    bool opened = gif.Open(path, {}, error);
    umask(before);
    ASSERT_TRUE(opened) << error;
    ASSERT_TRUE(gif.Close(error));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
  host::GifCapture gif;
  std::string error;
  EXPECT_FALSE(gif.Open((dir.path() / "no" / "such" / "dir.gif").string(), {}, error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

// Runs a program with arguments, no shell between, and gives its output.
std::string RunProgram(std::vector<std::string> args) {
  pid_t child = -1;
  int output = testing_support::SpawnReading(std::move(args), child);
  if (output < 0) return {};
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(output);
  waitpid(child, nullptr, 0);
  return out;
}

TEST(Mp4Capture, RunsFfmpegAtTheTimersRateWithSound) {
  auto has = [](const std::vector<std::string>& args, const std::string& a, const std::string& b) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == a && args[i + 1] == b) return true;
    }
    return false;
  };
  std::vector<std::string> chunk = host::Mp4Capture::ChunkArguments("/tmp/part.h264", {false, true});
  EXPECT_TRUE(has(chunk, "-framerate", "1193182/65536"));
  EXPECT_TRUE(has(chunk, "-vf", "scale=1280:960:flags=neighbor,setsar=1"));
  std::vector<std::string> join = host::Mp4Capture::JoinArguments("/tmp/v.h264", "/tmp/s.m4a", "-odd name.mp4");
  EXPECT_TRUE(has(join, "-video_track_timescale", "1193182"));
  EXPECT_EQ(join.back(), "file:-odd name.mp4");

  testing_support::TempDir dir;
  std::string path = (dir.path() / "show.mp4").string();
  host::Mp4Capture mp4;
  std::string error;
  ASSERT_TRUE(mp4.Open(path, host::CaptureSettings{44100}, error)) << error;
  std::vector<TestFrame> frames = LittleShow();
  // One tick of a quiet tone before each frame, as the sound source renders it.
  std::vector<int16_t> tone(2 * 2423);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 2) % 100 < 50 ? 3000 : -3000);
  struct Interleave : host::FrameSink {
    host::Mp4Capture& mp4;
    std::vector<int16_t>& tone;
    Interleave(host::Mp4Capture& m, std::vector<int16_t>& t) : mp4(m), tone(t) {}
    void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override {
      mp4.Samples(tone);
      mp4.Frame(pc, frame);
    }
    void End(pc::Pc& pc, int code) override { mp4.End(pc, code); }
  } interleave(mp4, tone);
  Feed(interleave, frames);
  ASSERT_TRUE(mp4.Close(error)) << error;
  EXPECT_EQ(mp4.frames_written(), frames.size());

  std::string probe = RunProgram(
      {"ffprobe", "-v", "error", "-show_entries",
       "stream=codec_type,width,height,pix_fmt,color_range,color_space,r_frame_rate,nb_frames", "-of", "compact", path});
  // RGB planes of the whole range, so that a player shows the colours as
  // they are; ffmpeg shows the rate in lowest terms.
  EXPECT_NE(probe.find("codec_type=video|width=1280|height=960|pix_fmt=gbrp|color_range=pc|color_space=gbr|"
                       "r_frame_rate=596591/32768|nb_frames=" +
                       std::to_string(frames.size())),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;

  // The last frame, nearest-scaled: a block of picture colour and the text.
  std::string raw = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-vf",
                                "select=eq(n\\," + std::to_string(frames.size() - 1) + ")", "-frames:v", "1",
                                "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  ASSERT_EQ(raw.size(), size_t{1280 * 960 * 3});
  std::vector<uint8_t> want = ToRgb(frames.back());
  auto near = [&](int x, int y) {
    size_t at = (static_cast<size_t>(y) * 1280 + static_cast<size_t>(x)) * 3;
    size_t from = (static_cast<size_t>(y * 200 / 960) * 320 + static_cast<size_t>(x / 4)) * 3;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(static_cast<uint8_t>(raw[at + c]) - want[from + c]) > 12) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(20, 20));
  EXPECT_TRUE(near(1000, 900));
  EXPECT_TRUE(near(640, 145 * 960 / 200 + 2));
}

// Each run of frames whose colours change is one zone, numbered within the
// chunk, its ends included.
TEST(Mp4Capture, FadingFramesAreZonesOfTheirOwn) {
  struct Case {
    std::vector<bool> fading;
    std::string zones;
  };
  const Case cases[] = {
      {{}, ""},
      {{false, false, false}, ""},
      {{true}, "0,0,q=28,ref=1"},
      {{true, true, false, false, true, true, true}, "0,1,q=28,ref=1/4,6,q=28,ref=1"},
      {{false, true, false, true}, "1,1,q=28,ref=1/3,3,q=28,ref=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::Mp4Capture::FadeZones(c.fading), c.zones);
}

TEST(Mp4Capture, SaysSoWhenFfmpegIsMissing) {
  host::Mp4Capture mp4("intro-test-no-such-ffmpeg");
  std::string error;
  EXPECT_FALSE(mp4.Open("/tmp/never.mp4", host::CaptureSettings{0}, error));
  EXPECT_NE(error.find("ffmpeg program, which is not installed"), std::string::npos) << error;
  EXPECT_TRUE(mp4.Close(error));
}

// The table picks the capture by the name's ending, whatever its case, and
// each capture takes what its format holds.
TEST(CaptureTable, EachEndingMakesItsCapture) {
  struct Case {
    const char* path;
    const std::type_info& type;
    bool frames;
    bool audio;  // after Open with a sound stream
  };
  const Case cases[] = {
      {"show.gif", typeid(host::GifCapture), true, false},
      {"SHOW.GIF", typeid(host::GifCapture), true, false},
      {"film.mp4", typeid(host::Mp4Capture), true, true},
      {"music.wav", typeid(host::WavWriter), false, true},
      {"dir.x/Music.Wav", typeid(host::WavWriter), false, true},
      // The cards' own input: neither pictures nor the sound stream.
      {"music.dro", typeid(host::DroWriter), false, false},
      {"music.MID", typeid(host::MidiFileWriter), false, false},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    const host::CaptureFormat* format = host::FindCaptureFormat(c.path);
    ASSERT_NE(format, nullptr) << c.path;
    std::unique_ptr<host::Capture> capture = format->make();
    const host::Capture& made = *capture;
    EXPECT_EQ(typeid(made), c.type) << c.path;
    std::filesystem::path path = dir.path() / c.path;
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(capture->Open(path.string(), host::CaptureSettings{44100}, error)) << c.path << ": " << error;
    EXPECT_EQ(capture->frames() != nullptr, c.frames) << c.path;
    EXPECT_EQ(capture->audio() != nullptr, c.audio) << c.path;
    EXPECT_TRUE(capture->Close(error)) << c.path << ": " << error;
  }
  for (const char* path : {"show.mp3", "show", "gif", ".gif", "show.gif.txt", ""}) {
    EXPECT_EQ(host::FindCaptureFormat(path), nullptr) << path;
  }
  EXPECT_EQ(host::CaptureEndings(), "a file name ending in .gif, .mp4, .wav, .dro or .mid");
}

// A file that fills up is reported, never passed over as success.
TEST(CaptureWrites, AFullDiskIsAnError) {
  {
    host::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open("/dev/full", host::CaptureSettings{44100}, error)) << error;
    std::vector<int16_t> samples(2 * 44100, 1000);
    wav.Samples(samples);
    EXPECT_FALSE(wav.Close(error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  }
  {
    host::FrameLog log;
    std::string error;
    ASSERT_TRUE(log.Open("/dev/full", error)) << error;
    Feed(log, LittleShow());
    EXPECT_FALSE(log.Close(error));
    EXPECT_EQ(error, "writing the frame log '/dev/full' failed: No space left on device");
  }
}

// An ffmpeg that goes away leaves an error, not a SIGPIPE for the process:
// the signal stays at its default, and none is left pending.
TEST(Mp4Capture, AnFfmpegThatEndsEarlyIsAnErrorNotASignal) {
  host::Mp4Capture mp4("true");
  std::string error;
  ASSERT_TRUE(mp4.Open("/tmp/never.mp4", host::CaptureSettings{44100}, error)) << error;
  // The pipe holds a megabyte; a few hundred frames overflow it once "true" has ended.
  std::vector<TestFrame> frames(40);
  usleep(100 * 1000);
  for (int round = 0; round < 10; ++round) Feed(mp4, frames);
  EXPECT_FALSE(mp4.Close(error));
  EXPECT_NE(error.find("ffmpeg stopped taking the film"), std::string::npos) << error;
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace

namespace {

// Fields of flat colour over the top half, and below them one-pixel detail:
// columns that alternate black and white, and rows that do, over which the
// colours fade; the last frames hold still.
std::vector<TestFrame> SharpShow() {
  std::vector<TestFrame> frames;
  TestFrame frame;
  for (size_t y = 0; y < 200; ++y) {
    for (size_t x = 0; x < 320; ++x) {
      uint8_t index = 0;
      if (y < 100) {
        index = static_cast<uint8_t>(1 + x / 40);
      } else {
        index = static_cast<uint8_t>(x < 160 ? 9 + x % 2 : 9 + y % 2);
      }
      frame.video[y * 320 + x] = index;
    }
  }
  constexpr std::array<std::array<uint8_t, 3>, 10> kColours = {{
      {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}, {0, 63, 63}, {63, 0, 63}, {32, 32, 32}, {10, 20, 50},
      {0, 0, 0}, {63, 63, 63},
  }};
  for (int step = 0; step < 8; ++step) {
    for (size_t i = 0; i < kColours.size(); ++i) {
      for (size_t c = 0; c < 3; ++c) {
        int fade = std::min(step, 4);
        frame.dac[(i + 1) * 3 + c] = static_cast<uint8_t>(kColours[i][c] * (4 + fade) / 8);
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace

// Decoded, every frame is the source nearest-scaled: each source pixel a
// block of 4 columns and 4 or 5 rows of its own colour. Flat areas keep
// their colour within 3 steps; at the one-pixel detail each block still
// shows its own colour, where a smoothing scaler would give a mix of both.
TEST(Mp4Capture, PixelsStaySharpAndColoursExact) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "sharp.mp4").string();
  host::Mp4Capture mp4;
  std::string error;
  ASSERT_TRUE(mp4.Open(path, host::CaptureSettings{0}, error)) << error;
  std::vector<TestFrame> frames = SharpShow();
  Feed(mp4, frames);
  ASSERT_TRUE(mp4.Close(error)) << error;

  std::string raw = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  constexpr size_t kW = host::kMp4Width, kH = host::kMp4Height, kFrame = kW * kH * 3;
  ASSERT_EQ(raw.size(), frames.size() * kFrame);
  for (size_t n = 0; n < frames.size(); ++n) {
    std::vector<uint8_t> source = ToRgb(frames[n]);
    // Nearest sampling takes the source pixel under each output pixel's centre.
    auto want = [&](size_t x, size_t y, int c) {
      return source[(((2 * y + 1) * 200 / (2 * kH)) * 320 + x * 320 / kW) * 3 + static_cast<size_t>(c)];
    };
    size_t flat = 0, flat_off = 0;
    int flat_worst = 0, detail_worst = 0;
    for (size_t y = 0; y < kH; ++y) {
      for (size_t x = 0; x < kW; ++x) {
        // Flat: the same source colour two pixels around.
        bool is_flat = true;
        for (size_t yy = y < 2 ? 0 : y - 2; is_flat && yy <= std::min(y + 2, kH - 1); ++yy) {
          for (size_t xx = x < 2 ? 0 : x - 2; is_flat && xx <= std::min(x + 2, kW - 1); ++xx) {
            for (int c = 0; c < 3; ++c) is_flat = is_flat && want(xx, yy, c) == want(x, y, c);
          }
        }
        int off = 0;
        for (int c = 0; c < 3; ++c) {
          int got = static_cast<uint8_t>(raw[n * kFrame + (y * kW + x) * 3 + static_cast<size_t>(c)]);
          off = std::max(off, std::abs(got - want(x, y, c)));
        }
        if (is_flat) {
          ++flat;
          flat_off += off > 3 ? 1 : 0;
          flat_worst = std::max(flat_worst, off);
        } else {
          detail_worst = std::max(detail_worst, off);
        }
      }
    }
    // A lossy film may miss by a step more in a rare spot, never by more.
    EXPECT_LE(flat_off * 1000, flat) << "frame " << n << ": " << flat_off << " flat pixels more than 3 off";
    EXPECT_LE(flat_worst, 6) << "frame " << n;
    EXPECT_LE(detail_worst, 40) << "frame " << n;
  }
}

// A film longer than one chunk of encoding comes out as one stream: every
// frame, in order, at the timer's rate.
TEST(Mp4Capture, ChunksJoinIntoOneFilm) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "long.mp4").string();
  host::Mp4Capture mp4;
  std::string error;
  ASSERT_TRUE(mp4.Open(path, host::CaptureSettings{0}, error)) << error;
  // Each frame a different shade of grey all over, so that the decoded
  // order shows.
  std::vector<TestFrame> frames(600);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].video.assign(64000, static_cast<uint8_t>(i % 64));
    for (int c = 0; c < 3; ++c) frames[i].dac[(i % 64) * 3 + static_cast<size_t>(c)] = static_cast<uint8_t>(i % 64);
  }
  Feed(mp4, frames);
  ASSERT_TRUE(mp4.Close(error)) << error;
  std::string probe = RunProgram(
      {"ffprobe", "-v", "error", "-show_entries", "stream=r_frame_rate,nb_frames", "-of", "compact", path});
  EXPECT_NE(probe.find("r_frame_rate=596591/32768|nb_frames=600"), std::string::npos) << probe;
  std::string raw = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-vf", "scale=8:6:flags=neighbor", "-f",
                                "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  ASSERT_EQ(raw.size(), frames.size() * 8 * 6 * 3);
  for (size_t i = 0; i < frames.size(); ++i) {
    int want = Widen(static_cast<uint8_t>(i % 64));
    EXPECT_NEAR(static_cast<uint8_t>(raw[i * 144 + 60]), want, 3) << "frame " << i;
  }
}
