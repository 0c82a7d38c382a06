// The two films as ffprobe and ffmpeg read them: the MP4 that plays
// everywhere (its profile, tags, index, rate, sharp pixels and colours) and
// the lossless MKV (every presented frame exactly, at its time, at 4:3).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/cues.h"
#include "host/capture/film_frame.h"
#include "host/capture/mkv_capture.h"
#include "host/capture/mp4_capture.h"
#include "tests/capture/test_show.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace capture_test;

bool Has(const std::vector<std::string>& args, const std::string& a, const std::string& b) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == a && args[i + 1] == b) return true;
  }
  return false;
}

// One tick of a quiet tone, as the sound source renders it before each frame.
std::vector<int16_t> Tone() {
  std::vector<int16_t> tone(2 * 2423);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 2) % 100 < 50 ? 3000 : -3000);
  return tone;
}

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
      {63, 0, 0},
      {0, 63, 0},
      {0, 0, 63},
      {63, 63, 0},
      {0, 63, 63},
      {63, 0, 63},
      {32, 32, 32},
      {10, 20, 50},
      {0, 0, 0},
      {63, 63, 63},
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

// The largest step of any colour component between `a` and `b`.
int Step(const uint8_t* a, const uint8_t* b) {
  int step = 0;
  for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(int{a[c]} - int{b[c]}));
  return step;
}

TEST(Mp4Capture, RunsAtTheTimersRateAndPlaysEverywhere) {
  std::vector<std::string> join = host::Mp4Capture::JoinArguments(true);
  EXPECT_TRUE(Has(join, "-video_track_timescale", "1193182"));
  EXPECT_TRUE(Has(join, "-movflags", "+faststart"));
  EXPECT_EQ(join.back(), "file:/proc/self/fd/3");

  testing_support::TempDir dir;
  std::string path = (dir.path() / "show.mp4").string();
  host::Mp4Capture mp4;
  std::string error;
  ASSERT_TRUE(mp4.Open(path, host::CaptureSettings{44100}, error)) << error;
  std::vector<TestFrame> frames = LittleShow();
  std::vector<int16_t> tone = Tone();
  Feed(mp4, frames, [&](const TestFrame&) { mp4.Samples(tone); });
  ASSERT_TRUE(mp4.Close(error)) << error;
  EXPECT_EQ(mp4.frames_written(), frames.size());

  const std::string entries =
      "stream=codec_type,codec_name,profile,width,height,pix_fmt,color_range,color_space,"
      "color_transfer,color_primaries,r_frame_rate,nb_frames";
  std::string probe = RunProgram({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "compact", path});
  // H.264 High at 4:2:0 with 8 bits, BT.709 of the limited range, 4:3 in
  // whole blocks of 5x6; ffmpeg shows the rate in lowest terms.
  EXPECT_NE(probe.find("codec_name=h264|profile=High|codec_type=video|width=1600|height=1200|pix_fmt=yuv420p|"
                       "color_range=tv|color_space=bt709|color_transfer=bt709|color_primaries=bt709|"
                       "r_frame_rate=596591/32768|nb_frames=" +
                       std::to_string(frames.size())),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("codec_name=aac|profile=LC|codec_type=audio"), std::string::npos) << probe;
  // The index comes before the data, so that a browser starts at once:
  // ffprobe's trace names the boxes in the order it reads them.
  std::string trace_path = (dir.path() / "trace.txt").string();
  host::ChildOptions options;
  options.args = {"ffprobe", "-v", "trace", path};
  options.output = host::ChildStream::Null();
  options.error = host::ChildStream::File(trace_path);
  host::ChildProcess ffprobe;
  ASSERT_TRUE(ffprobe.Start(options, error)) << error;
  ffprobe.Wait();
  std::ifstream trace_file(trace_path);
  std::string boxes((std::istreambuf_iterator<char>(trace_file)), std::istreambuf_iterator<char>());
  size_t moov = boxes.find("type:'moov'"), mdat = boxes.find("type:'mdat'");
  ASSERT_NE(moov, std::string::npos) << boxes;
  ASSERT_NE(mdat, std::string::npos) << boxes;
  EXPECT_LT(moov, mdat) << boxes;
}

// Decoded, every frame is the source in exact blocks of 5x6 film pixels.
// At the centres of flat areas the colours are close (4:2:0 of 8 bits);
// at the one-pixel detail each block's centre still shows its own colour,
// where a smoothing scaler would give a mix of both.
TEST(Mp4Capture, PixelsStaySharpAndColoursClose) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "sharp.mp4").string();
  host::Mp4Capture mp4;
  std::string error;
  ASSERT_TRUE(mp4.Open(path, host::CaptureSettings{0}, error)) << error;
  std::vector<TestFrame> frames = SharpShow();
  Feed(mp4, frames);
  ASSERT_TRUE(mp4.Close(error)) << error;

  std::string raw = DecodeFrames(path);
  constexpr size_t kW = host::kFilmWidth, kH = host::kFilmHeight, kFrame = kW * kH * 3;
  ASSERT_EQ(raw.size(), frames.size() * kFrame);
  std::vector<int> flat_steps;
  int detail_worst = 0;
  for (size_t n = 0; n < frames.size(); ++n) {
    std::vector<uint8_t> source = ToRgb(frames[n]);
    const auto* film = reinterpret_cast<const uint8_t*>(raw.data() + n * kFrame);
    for (size_t y = 0; y < 200; ++y) {
      for (size_t x = 0; x < 320; ++x) {
        const uint8_t* want = &source[(y * 320 + x) * 3];
        bool flat = true;
        for (size_t ny = y ? y - 1 : 0; ny <= std::min<size_t>(y + 1, 199); ++ny) {
          for (size_t nx = x ? x - 1 : 0; nx <= std::min<size_t>(x + 1, 319); ++nx) {
            flat = flat && Step(want, &source[(ny * 320 + nx) * 3]) == 0;
          }
        }
        int step = Step(want, &film[((y * 6 + 3) * kW + x * 5 + 2) * 3]);
        if (flat) {
          flat_steps.push_back(step);
        } else {
          detail_worst = std::max(detail_worst, step);
        }
      }
    }
  }
  std::sort(flat_steps.begin(), flat_steps.end());
  ASSERT_FALSE(flat_steps.empty());
  EXPECT_LE(flat_steps[flat_steps.size() / 2], 3) << "median";
  EXPECT_LE(flat_steps[flat_steps.size() * 95 / 100], 10) << "95th percentile";
  // Black next to white: a smoothed pixel would be some 128 off.
  EXPECT_LE(detail_worst, 48);
}

// Brought up to date from the frame before, a film frame is exactly the one
// made from scratch, and the macroblocks flagged as unchanged are.
TEST(Mp4Capture, FramesUpdatedInPlaceEqualFramesMadeWhole) {
  std::mt19937 random(7);
  auto picture = std::make_shared<host::FilmPicture>();
  for (uint8_t& p : picture->video) p = static_cast<uint8_t>(random() % 8);
  for (uint8_t& c : picture->dac) c = static_cast<uint8_t>(random() % 64);
  std::vector<uint8_t> updated, whole, before;
  host::ToFilmFrame(*picture, updated);
  constexpr size_t kMbColumns = host::kFilmWidth / 16, kMbRows = host::kFilmHeight / 16;
  for (int round = 0; round < 20; ++round) {
    auto next = std::make_shared<host::FilmPicture>(*picture);
    // A few pixels here and there, a run of a row, and now and then a colour.
    for (int i = 0; i < 5; ++i) next->video[random() % 64000] = static_cast<uint8_t>(random() % 8);
    size_t row = random() % 200;
    for (size_t x = 100; x < 140; ++x) next->video[row * 320 + x] = static_cast<uint8_t>(random() % 8);
    if (round % 4 == 0) next->dac[(random() % 8) * 3 + random() % 3] = static_cast<uint8_t>(random() % 64);
    before = updated;
    std::vector<uint8_t> flags(kMbColumns * kMbRows);
    host::UpdateFilmFrame(picture.get(), *next, updated, flags.data());
    host::ToFilmFrame(*next, whole);
    ASSERT_EQ(updated, whole) << "round " << round;
    for (size_t my = 0; my < kMbRows; ++my) {
      for (size_t mx = 0; mx < kMbColumns; ++mx) {
        if (!flags[my * kMbColumns + mx]) continue;
        for (size_t y = my * 16; y < my * 16 + 16; ++y) {
          size_t at = y * host::kFilmWidth + mx * 16;
          ASSERT_TRUE(std::equal(&whole[at], &whole[at + 16], &before[at]))
              << "round " << round << " mb " << mx << "," << my;
        }
      }
    }
    picture = next;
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
  // Each frame a shade of grey all over, far from the one before, so that
  // the decoded order shows.
  std::vector<TestFrame> frames(450);
  auto shade = [](size_t i) { return static_cast<uint8_t>(i * 37 % 64); };
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].video.assign(64000, shade(i));
    for (size_t c = 0; c < 3; ++c) frames[i].dac[size_t{shade(i)} * 3 + c] = shade(i);
  }
  Feed(mp4, frames);
  ASSERT_TRUE(mp4.Close(error)) << error;
  std::string probe =
      RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=r_frame_rate,nb_frames", "-of", "compact", path});
  EXPECT_NE(probe.find("r_frame_rate=596591/32768|nb_frames=450"), std::string::npos) << probe;
  std::string raw = DecodeFrames(path, {"scale=8:6:flags=neighbor"});
  ASSERT_EQ(raw.size(), frames.size() * 8 * 6 * 3);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_NEAR(static_cast<uint8_t>(raw[i * 144 + 60]), Widen(shade(i)), 10) << "frame " << i;
  }
}

TEST(Mp4Capture, SaysSoWhenFfmpegIsMissingAndMakesNoFile) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "never.mp4").string();
  host::Mp4Capture mp4("intro-test-no-such-ffmpeg");
  std::string error;
  EXPECT_FALSE(mp4.Open(path, host::CaptureSettings{0}, error));
  EXPECT_EQ(error,
            "recording an MP4 needs the ffmpeg program, which is not installed (as root: apt-get install ffmpeg)");
  EXPECT_TRUE(mp4.Close(error));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// An ffmpeg that goes away leaves an error, not a SIGPIPE for the process:
// the signal stays at its default, and none is left pending; the film's
// file is removed.
TEST(Mp4Capture, AnFfmpegThatEndsEarlyIsAnErrorNotASignal) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "never.mp4").string();
  host::Mp4Capture mp4("true");
  std::string error;
  ASSERT_TRUE(mp4.Open(path, host::CaptureSettings{44100}, error)) << error;
  // The pipe holds a megabyte; the sound of a few hundred ticks overflows
  // it once "true" has ended.
  std::vector<TestFrame> frames(300);
  std::vector<int16_t> tone = Tone();
  Feed(mp4, frames, [&](const TestFrame&) { mp4.Samples(tone); });
  EXPECT_FALSE(mp4.Close(error));
  EXPECT_EQ(error, "ffmpeg stopped taking the film's sound: Broken pipe");
  EXPECT_FALSE(std::filesystem::exists(path));
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// Into a FIFO, the film goes once its reader has come, whole, its index
// before its data as in a file.
TEST(Mp4Capture, AFifosReaderGetsTheWholeFilm) {
  testing_support::TempDir dir;
  std::string fifo = (dir.path() / "film.mp4").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[1 << 16];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  });
  host::Mp4Capture mp4;
  std::string error;
  bool opened = mp4.Open(fifo, host::CaptureSettings{44100}, error);
  std::vector<TestFrame> frames = LittleShow();
  std::vector<int16_t> tone = Tone();
  if (opened) Feed(mp4, frames, [&](const TestFrame&) { mp4.Samples(tone); });
  bool closed = opened && mp4.Close(error);
  reader.join();
  ASSERT_TRUE(closed) << error;
  std::string copy = (dir.path() / "received.mp4").string();
  std::ofstream(copy, std::ios::binary) << received;
  std::string probe =
      RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,nb_frames", "-of", "compact", copy});
  EXPECT_NE(probe.find("codec_type=video|nb_frames=" + std::to_string(frames.size())), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
  EXPECT_LT(received.find("moov"), received.find("mdat"));
}

// Every presented frame exactly, at 320x200 shown at 4:3, each from its
// true time on (to the millisecond the file counts in), and the sound as
// it was given.
TEST(MkvCapture, KeepsEveryFrameExactlyAtItsTime) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "archive.mkv").string();
  host::MkvCapture mkv;
  std::string error;
  ASSERT_TRUE(mkv.Open(path, host::CaptureSettings{44100}, error)) << error;
  std::vector<TestFrame> frames = LittleShow();
  // Some frames stay up longer than a tick.
  frames[3].ticks = 2;
  frames[10].ticks = 5;
  frames.back().ticks = 3;
  std::vector<int16_t> sound;
  std::vector<int16_t> tone = Tone();
  Feed(mkv, frames, [&](const TestFrame& frame) {
    for (uint64_t t = 0; t < frame.ticks; ++t) {
      mkv.Samples(tone);
      sound.insert(sound.end(), tone.begin(), tone.end());
    }
  });
  ASSERT_TRUE(mkv.Close(error)) << error;

  std::string probe =
      RunProgram({"ffprobe", "-v", "error", "-show_entries",
                  "stream=codec_type,codec_name,width,height,display_aspect_ratio", "-of", "compact", path});
  EXPECT_NE(probe.find("codec_name=ffv1|codec_type=video|width=320|height=200|display_aspect_ratio=4:3"),
            std::string::npos)
      << probe;
  EXPECT_NE(probe.find("codec_name=flac|codec_type=audio"), std::string::npos) << probe;

  std::string raw = DecodeFrames(path);
  ASSERT_EQ(raw.size(), frames.size() * 64000 * 3);
  for (size_t n = 0; n < frames.size(); ++n) {
    std::vector<uint8_t> want = ToRgb(frames[n]);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t*>(raw.data() + n * 64000 * 3)))
        << "frame " << n;
  }
  // "pts,duration" of each frame, in seconds.
  std::string times = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "packet=pts_time,duration_time", "-of", "csv=p=0", path});
  std::vector<std::pair<double, double>> packets;
  for (size_t at = 0; at < times.size();) {
    size_t end = std::min(times.find('\n', at), times.size());
    std::string line = times.substr(at, end - at);
    size_t comma = line.find(',');
    if (comma != std::string::npos)
      packets.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
    at = end + 1;
  }
  ASSERT_EQ(packets.size(), frames.size()) << times;
  auto seconds = [](uint64_t ticks) { return static_cast<double>(ticks * pc::kPitClocksPerTick) / pc::kPitHz; };
  uint64_t ticks = 0;
  for (size_t n = 0; n < frames.size(); ++n) {
    EXPECT_NEAR(packets[n].first, seconds(ticks), 0.0006) << "frame " << n;
    EXPECT_GT(packets[n].second, 0) << "frame " << n;
    ticks += frames[n].ticks;
  }

  std::string pcm = RunProgram({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "pipe:1"});
  ASSERT_EQ(pcm.size(), sound.size() * 2);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), reinterpret_cast<const int16_t*>(pcm.data())));
}

}  // namespace

// A show of `frames` ticks in which each headline of `on_screen` (first
// frame, end frame) is on the screen for its frames, fed to `track` and
// then to `film` as the host reports them.
struct CueShow {
  struct Shown {
    uint32_t first;
    uint32_t end;
    const char* text;
  };
  std::vector<Shown> shown;

  void Play(host::CueTrack& track, host::FrameSink& film, uint32_t frames) const {
    for (size_t place = 0; place < shown.size(); ++place) track.SetText(static_cast<int>(place), shown[place].text);
    struct Both : host::FrameSink {
      const CueShow& show;
      host::CueTrack& track;
      host::FrameSink& film;
      Both(const CueShow& s, host::CueTrack& t, host::FrameSink& f) : show(s), track(t), film(f) {}
      void Frame(pc::Pc& pc, const pc::FrameRecord& frame) override {
        uint32_t places = 0;
        for (size_t place = 0; place < show.shown.size(); ++place) {
          if (frame.index >= show.shown[place].first && frame.index < show.shown[place].end) places |= 1u << place;
        }
        track.SetOnScreen(places);
        track.Frame(pc, frame);
        film.Frame(pc, frame);
      }
      void End(pc::Pc& pc, int code) override {
        track.End(pc, code);
        film.End(pc, code);
      }
    } both(*this, track, film);
    std::vector<TestFrame> show(frames);
    for (size_t n = 0; n < show.size(); ++n) show[n].video[n % 64000] = 1;
    Feed(both, show);
  }
};

// Headlines that share the screen for longer than ffmpeg keeps packets
// waiting to be put in order, one with two lines and signs, one cut short
// by the end of the show.
const CueShow kHeadlines = {{
    {2, 230, "Unruhen in Karsk:\nAufständische erobern die Goldreserven."},
    {30, 260, "Öffentliche Kassen leer. <&>"},
    {250, 400, "Zuletzt"},
}};

// The film's subtitle track as ffmpeg writes it out as SubRip, with the
// line breaks of its own text form ("\r\n") as ours ("\n").
std::string Extracted(const std::string& film) {
  std::string srt = RunProgram({"ffmpeg", "-v", "error", "-i", film, "-map", "0:s", "-f", "srt", "pipe:1"});
  for (size_t at; (at = srt.find("\r\n")) != std::string::npos;) srt.erase(at, 1);
  return srt;
}

// The cues of a SubRip file as ffmpeg writes it.
std::vector<host::Cue> ParseSrt(const std::string& srt) {
  std::vector<host::Cue> cues;
  auto ms = [](const std::string& t) {
    return std::stoull(t.substr(0, 2)) * 3'600'000 + std::stoull(t.substr(3, 2)) * 60'000 +
           std::stoull(t.substr(6, 2)) * 1000 + std::stoull(t.substr(9, 3));
  };
  std::istringstream in(srt);
  for (std::string number, times; std::getline(in, number) && std::getline(in, times);) {
    host::Cue cue{ms(times.substr(0, 12)), ms(times.substr(17, 12)), ""};
    for (std::string line; std::getline(in, line) && !line.empty();) cue.text += (cue.text.empty() ? "" : "\n") + line;
    cues.push_back(cue);
  }
  return cues;
}

TEST(MkvCapture, CarriesTheHeadlinesAsASubtitleTrack) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "archive.mkv").string();
  host::CueTrack track;
  host::MkvCapture mkv;
  std::string error;
  host::CaptureSettings settings{0};
  settings.cues = &track;
  ASSERT_TRUE(mkv.Open(path, settings, error)) << error;
  kHeadlines.Play(track, mkv, 300);
  ASSERT_TRUE(mkv.Close(error)) << error;

  std::string probe =
      RunProgram({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                  "stream=codec_name:stream_tags=language:stream_disposition=default", "-of", "compact", path});
  EXPECT_EQ(probe, "stream|codec_name=subrip|disposition:default=0|tag:language=ger\n");
  std::vector<host::Cue> cues = track.Cues();
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(Extracted(path), host::SrtFile(cues));
}

TEST(Mp4Capture, CarriesTheHeadlinesAsATextTrack) {
  testing_support::TempDir dir;
  std::string path = (dir.path() / "show.mp4").string();
  host::CueTrack track;
  track.SetLanguage("eng");
  host::Mp4Capture mp4;
  std::string error;
  host::CaptureSettings settings{0};
  settings.cues = &track;
  ASSERT_TRUE(mp4.Open(path, settings, error)) << error;
  kHeadlines.Play(track, mp4, 300);
  ASSERT_TRUE(mp4.Close(error)) << error;

  std::string probe =
      RunProgram({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                  "stream=codec_name:stream_tags=language:stream_disposition=default", "-of", "compact", path});
  EXPECT_EQ(probe, "stream|codec_name=mov_text|disposition:default=0|tag:language=eng\n");

  // A text track shows one text at a time: each stretch in which the same
  // cues are on, from one cue's start or end to the next, holds their texts
  // in the order they came.
  std::vector<host::Cue> cues = track.Cues();
  std::vector<host::Cue> samples = ParseSrt(Extracted(path));
  std::vector<uint64_t> times;
  for (const host::Cue& cue : cues) times.insert(times.end(), {cue.start_ms, cue.end_ms});
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  ASSERT_EQ(samples.size(), times.size() - 1);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].start_ms, times[i]);
    EXPECT_EQ(samples[i].end_ms, times[i + 1]);
    std::string text;
    for (const host::Cue& cue : cues) {
      if (cue.start_ms <= times[i] && cue.end_ms > times[i])
        text += (text.empty() ? "" : "\n") + host::SubRipText(cue.text);
    }
    EXPECT_EQ(samples[i].text, text) << "sample " << i;
  }
}
