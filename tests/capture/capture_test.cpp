// The captures' files as players and viewers read them: the GIF, the WAV,
// the capture table, the file every capture writes, and captures ended
// early or stopped while they wait.
#include <fcntl.h>
#include <gif_lib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "host/capture/capture.h"
#include "host/capture/capture_file.h"
#include "host/capture/dro_writer.h"
#include "host/capture/gif_capture.h"
#include "host/capture/midi_file_writer.h"
#include "host/capture/mkv_capture.h"
#include "host/capture/mp4_capture.h"
#include "host/capture/subtitle_capture.h"
#include "host/capture/wav_writer.h"
#include "host/common/frame_log.h"
#include "tests/capture/test_show.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadText;

using namespace capture_test;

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

// The file is made when the capture opens; closed without a frame (the show
// ended before its first), it is removed again, being no picture at all.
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
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    ASSERT_TRUE(gif.Close(error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  host::GifCapture gif;
  std::string error;
  EXPECT_FALSE(gif.Open((dir.path() / "no" / "such" / "dir.gif").string(), {}, error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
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
      {"film.MKV", typeid(host::MkvCapture), true, true},
      {"music.wav", typeid(host::WavWriter), false, true},
      {"dir.x/Music.Wav", typeid(host::WavWriter), false, true},
      // The cards' own input: neither pictures nor the sound stream.
      {"music.dro", typeid(host::DroWriter), false, false},
      {"music.MID", typeid(host::MidiFileWriter), false, false},
      // The headlines, which the run's cue track takes from the frames.
      {"show.srt", typeid(host::SubtitleCapture), false, false},
      {"show.VTT", typeid(host::SubtitleCapture), false, false},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    const host::CaptureFormat* format = host::FindCaptureFormat(c.path);
    ASSERT_NE(format, nullptr) << c.path;
    ASSERT_NE(format->make, nullptr) << c.path;
    std::unique_ptr<host::Capture> capture = format->make();
    ASSERT_NE(capture, nullptr) << c.path;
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
  EXPECT_EQ(host::FindCaptureFormat("music.wav.gif")->ending, ".gif");
  EXPECT_EQ(host::CaptureEndings(), "a file name ending in .gif, .mp4, .mkv, .wav, .dro, .mid, .srt or .vtt");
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
    EXPECT_EQ(error, "writing '/dev/full' failed: No space left on device");
  }
  {
    host::GifCapture gif;
    std::string error;
    ASSERT_TRUE(gif.Open("/dev/full", {}, error)) << error;
    Feed(gif, LittleShow());
    EXPECT_FALSE(gif.Close(error));
    EXPECT_EQ(error, "writing '/dev/full' failed: No space left on device");
  }
  {
    host::FrameLog log;
    std::string error;
    ASSERT_TRUE(log.Open("/dev/full", -1, error)) << error;
    Feed(log, LittleShow());
    EXPECT_FALSE(log.Close(error));
    EXPECT_EQ(error, "writing the frame log '/dev/full' failed: No space left on device");
  }
  // A device is never removed, however its capture ended.
  struct stat info {};
  EXPECT_EQ(stat("/dev/full", &info), 0);
}

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// While the WAV is written its header says "to the end of the file", so
// that a file cut short still plays to its end; closed, it says its size.
TEST(WavWriter, TheHeaderHoldsTheSizeOnceClosedAndTheEndBefore) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "music.wav").string();
  host::WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(path, host::CaptureSettings{22050}, error)) << error;
  std::vector<int16_t> samples(2 * 40000, -7);
  wav.Samples(samples);
  std::string written = ReadText(path);
  ASSERT_GE(written.size(), 44u);
  EXPECT_EQ(Get32(written, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(written, 40), 0xFFFFFFFFu - 36);
  ASSERT_TRUE(wav.Close(error)) << error;
  written = ReadText(path);
  ASSERT_EQ(written.size(), 44u + samples.size() * 2);
  EXPECT_EQ(written.substr(0, 4), "RIFF");
  EXPECT_EQ(Get32(written, 4), written.size() - 8);
  EXPECT_EQ(Get32(written, 24), 22050u);
  EXPECT_EQ(Get32(written, 40), samples.size() * 2);
}

// A capture gives up on its file only where it made it: a failed or
// abandoned capture removes the regular file of its name, not one that
// took the name meanwhile.
TEST(CaptureFile, RemovesOnlyTheFileItMade) {
  testing_support::TempDir dir;
  std::filesystem::path path = dir / "show.gif";
  {
    host::GifCapture gif;
    std::string error;
    ASSERT_TRUE(gif.Open(path.string(), {}, error)) << error;
    Feed(gif, LittleShow());
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "a capture never closed leaves nothing";
  host::CaptureFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path.string(), -1, error)) << error;
  std::filesystem::rename(path, dir / "moved.gif");
  std::ofstream(path) << "someone else's";
  file.Remove();
  EXPECT_EQ(ReadText(path), "someone else's");
  EXPECT_TRUE(std::filesystem::exists(dir / "moved.gif"));
}

// The children of this process, whoever of its threads started them.
std::vector<std::string> Children() {
  std::vector<std::string> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (std::string pid; in >> pid;) children.push_back(pid);
  }
  return children;
}

// A pipe whose read end becomes readable after `delay`, as the host's
// signal descriptor does when SIGTERM comes.
struct LateInterrupt {
  int ends[2] = {-1, -1};
  std::thread writer;
  explicit LateInterrupt(std::chrono::milliseconds delay) {
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    writer = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      EXPECT_EQ(write(ends[1], "x", 1), 1);
    });
  }
  ~LateInterrupt() {
    writer.join();
    close(ends[0]);
    close(ends[1]);
  }
  int fd() const { return ends[0]; }
};

// Writing into a FIFO may wait for its reader, but the show's end ends
// every such wait: for a reader to come, and for room behind a reader that
// does not read. Memory stays bounded meanwhile (one buffer's worth).
TEST(CaptureFile, WaitsForAFifosReaderUntilTheShowMustEnd) {
  testing_support::TempDir dir;
  std::string fifo = (dir / "music.wav").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    LateInterrupt interrupt(std::chrono::milliseconds(100));
    host::WavWriter wav;
    std::string error;
    EXPECT_FALSE(wav.Open(fifo, host::CaptureSettings{44100, interrupt.fd()}, error));
    EXPECT_EQ(error, "stopped while waiting for a reader of '" + fifo + "'");
  }
  {
    // A reader that opens and then reads nothing.
    int reader = -1;
    std::thread open_reader([&] { reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC); });
    LateInterrupt interrupt(std::chrono::milliseconds(300));
    host::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.Open(fifo, host::CaptureSettings{44100, interrupt.fd()}, error)) << error;
    open_reader.join();
    std::vector<int16_t> tick(2 * 2423, 5);
    for (int i = 0; i < 1000; ++i) wav.Samples(tick);  // 19 MB, far more than the pipe holds
    EXPECT_FALSE(wav.Close(error));
    EXPECT_EQ(error, "writing '" + fifo + "' failed: stopped while waiting for the reader");
    close(reader);
  }
  EXPECT_TRUE(std::filesystem::exists(fifo)) << "a FIFO is not the capture's to remove";
}

// A fake ffmpeg that takes nothing and never ends, as one stopped or stuck
// behind a full disk of its own.
std::string StuckProgram(const testing_support::TempDir& dir) {
  std::string path = (dir / "stuck-ffmpeg").string();
  std::ofstream(path) << "#!/bin/sh\nexec sleep 1000\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// The films wait for their encoders; when the show must end meanwhile, the
// waits end, the encoders are stopped, and the unfinished film is removed
// with one line.
TEST(FilmCaptures, AStuckEncoderDoesNotHoldTheShow) {
  testing_support::TempDir dir;
  std::string stuck = StuckProgram(dir);
  struct Case {
    std::string name;
    std::unique_ptr<host::Capture> capture;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"show.mp4", std::make_unique<host::Mp4Capture>(stuck),
       "the film '" + (dir / "show.mp4").string() + "' was removed: the show was ended before it was encoded"});
  cases.push_back(
      {"show.mkv", std::make_unique<host::MkvCapture>(stuck),
       "the MKV '" + (dir / "show.mkv").string() + "' was removed: the show was ended before ffmpeg had written it"});
  std::vector<int16_t> tick(2 * 2423, 5);
  for (Case& c : cases) {
    std::string path = (dir / c.name).string();
    LateInterrupt interrupt(std::chrono::milliseconds(200));
    auto start = std::chrono::steady_clock::now();
    std::string error;
    ASSERT_TRUE(c.capture->Open(path, host::CaptureSettings{44100, interrupt.fd()}, error)) << c.name << ": " << error;
    std::vector<TestFrame> frames(400);
    Feed(*c.capture->frames(), frames, [&](const TestFrame&) { c.capture->audio()->Samples(tick); });
    EXPECT_FALSE(c.capture->Close(error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    EXPECT_EQ(Children(), std::vector<std::string>()) << c.name << ": no encoder outlives its capture";
  }
}

// When the show must end while a film waits (the MP4 for a free encoder,
// the MKV for ffmpeg to take its frames), it takes no more frames; the host
// then reads its descriptor and ends the show, and the film is closed with
// the frames it had: whole, and shorter.
TEST(FilmCaptures, TheShowsEndWhileAFilmWaitsLeavesAShorterFilm) {
  testing_support::TempDir dir;
  for (const char* name : {"short.mp4", "short.mkv"}) {
    std::string path = (dir / name).string();
    int interrupt[2];
    ASSERT_EQ(pipe2(interrupt, O_CLOEXEC), 0);
    ASSERT_EQ(write(interrupt[1], "x", 1), 1);
    std::unique_ptr<host::Capture> film = host::FindCaptureFormat(name)->make();
    std::string error;
    ASSERT_TRUE(film->Open(path, host::CaptureSettings{0, interrupt[0]}, error)) << name << ": " << error;
    std::vector<TestFrame> frames = LittleShow();
    frames.resize(3000, frames.back());
    Feed(*film->frames(), frames);
    char byte;
    ASSERT_EQ(read(interrupt[0], &byte, 1), 1);
    ASSERT_TRUE(film->Close(error)) << name << ": " << error;
    close(interrupt[0]);
    close(interrupt[1]);
    std::string probe = RunProgram(
        {"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    ASSERT_FALSE(probe.empty()) << name;
    size_t shown = std::stoul(probe);
    EXPECT_GT(shown, 0u) << name;
    EXPECT_LT(shown, frames.size()) << name;
  }
}

// A capture closed early, after a few frames of the show, is a whole file
// of those frames, as a show ended by a signal closes it.
TEST(Captures, ClosedEarlyLeaveWholeFiles) {
  testing_support::TempDir dir;
  std::vector<TestFrame> frames = LittleShow();
  frames.resize(3);
  std::vector<int16_t> tick(2 * 2423, 100);
  for (const char* name : {"early.gif", "early.wav", "early.mkv", "early.mp4"}) {
    std::string path = (dir / name).string();
    std::unique_ptr<host::Capture> capture = host::FindCaptureFormat(name)->make();
    std::string error;
    ASSERT_TRUE(capture->Open(path, host::CaptureSettings{44100}, error)) << name << ": " << error;
    host::FrameSink* sink = capture->frames();
    pc::AudioSink* audio = capture->audio();
    struct Null : host::FrameSink {
      void Frame(pc::Pc&, const pc::FrameRecord&) override {}
      void End(pc::Pc&, int) override {}
    } none;
    Feed(sink ? *sink : none, frames, [&](const TestFrame&) {
      if (audio) audio->Samples(tick);
    });
    ASSERT_TRUE(capture->Close(error)) << name << ": " << error;
    std::string probe = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                    "stream=codec_type,nb_read_frames", "-of", "compact", path});
    if (sink) {
      EXPECT_NE(probe.find("codec_type=video|nb_read_frames=3"), std::string::npos) << name << ": " << probe;
    }
    if (audio) {
      EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << name << ": " << probe;
    }
  }
  // The GIF ends with its trailer.
  EXPECT_EQ(ReadText(dir / "early.gif").back(), ';');
}

}  // namespace
