#include "app/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/game_headlines.h"
#include "app/installation.h"
#include "host/common/same_file.h"
#include "host/fluidsynth/fluid_synth.h"
#include "host/headless/headless_host.h"
#include "intro/frame/run.h"
#include "intro/sound/sound.h"
#include "intro/text/translation.h"
#include "pc/dos.h"
#include "pc/mpu401.h"
#include "shared/printable/printable.h"
#include "shared/soundconfig/sound_cards.h"
#include "shared/soundconfig/soundconfig.h"

namespace intro {
namespace {

// One line on standard error; names in it come from outside, so that
// their control characters are written out.
void Say(const std::string& line) { std::fprintf(stderr, "intro: %s\n", printable::Escape(line).c_str()); }

std::optional<int> Fail(const std::string& line) {
  Say(line);
  return 2;
}

// The run's outputs, by what they are: no two may lead to one file.
struct Output {
  const char* what;
  std::string path;
};

std::vector<Output> Outputs(const Options& options) {
  std::vector<Output> outputs;
  if (!options.frame_log.empty()) outputs.push_back({"the frame log", options.frame_log});
  for (const std::string& path : options.records) outputs.push_back({"the capture", path});
  // Written by the window's host alone, at the end of its run.
  if (!options.headless && !options.timing_log.empty()) outputs.push_back({"the timing log", options.timing_log});
  return outputs;
}

// The line that refuses two outputs that lead to one file, which both would
// write from its start; nothing when each has a file of its own.
std::optional<std::string> SharedOutput(const Options& options) {
  std::vector<Output> outputs = Outputs(options);
  std::vector<std::string> paths;
  for (const Output& output : outputs) paths.push_back(output.path);
  std::optional<std::pair<size_t, size_t>> shared = host::FindSharedFile(paths);
  if (!shared) return std::nullopt;
  const Output& first = outputs[shared->first];
  const Output& second = outputs[shared->second];
  return std::string(first.what) + " '" + first.path + "' and " + second.what + " '" + second.path +
         "' are one file; each output needs a file of its own";
}

// Reads a file that an option names whole: a regular file of at most
// `limit` bytes (exactly that many when `exact`), `name` saying what it is
// in the messages. Opening never blocks (a FIFO is refused after the open)
// and never reads more than one byte past the limit.
std::optional<std::string> ReadNamedFile(const std::string& path, const std::string& name, size_t limit, bool exact,
                                         std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "cannot open " + name + ": " + std::strerror(errno);
  struct stat info {};
  std::optional<std::string> error;
  if (fstat(fd, &info) != 0) {
    error = "cannot read " + name + ": " + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = name + " is a directory";
  } else if (!S_ISREG(info.st_mode)) {
    error = name + " is not a regular file";
  } else if (exact ? static_cast<uint64_t>(info.st_size) != limit : static_cast<uint64_t>(info.st_size) > limit) {
    error = name + " has " + std::to_string(info.st_size) + " bytes, " + (exact ? "not " : "more than ") +
            std::to_string(limit);
  } else {
    // One byte of room more than the limit shows a file that grew since fstat.
    bytes.resize(limit + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (!error && got != static_cast<uint64_t>(info.st_size)) error = name + " changed its size while it was read";
    bytes.resize(got);
  }
  close(fd);
  return error;
}

// Reads a replacement headline bank: a regular file of exactly the bank's size.
std::optional<std::string> ReadHeadlineBank(const std::string& path, std::array<uint8_t, kHeadlineBankBytes>& bank) {
  std::string name = "headline bank '" + path + "'";
  std::vector<uint8_t> bytes;
  if (auto error = ReadNamedFile(path, name, bank.size(), true, bytes)) return error;
  std::copy(bytes.begin(), bytes.end(), bank.begin());
  return std::nullopt;
}

// Reads a translation of the headlines.
std::optional<std::string> ReadTranslation(const std::string& path, std::optional<Translation>& translation) {
  std::string name = "translation '" + path + "'";
  std::vector<uint8_t> bytes;
  if (auto error = ReadNamedFile(path, name, kTranslationFileLimit, false, bytes)) return error;
  std::string error;
  translation = ParseTranslation(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
  if (!translation) return name + ": " + error;
  return std::nullopt;
}

constexpr uint32_t kReleaseSeconds = 2;

// The command line that was given, quoted for a shell, with --game DIR in
// place of the one given (or added).
std::string CommandWithGame(const std::vector<std::string>& arguments, const std::string& game) {
  auto quoted = [](const std::string& word) {
    bool plain = !word.empty() && word.find_first_not_of(
                                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789-_./,=+:@%") == std::string::npos;
    if (plain) return word;
    if (printable::Escape(word) != word) {
      // A control character in the word: the shell's $'...' form, in which
      // it is written out as the line's other names are, keeps it on the line.
      std::string kept;
      for (char c : word) kept += c == '\\' || c == '\'' ? std::string{'\\', c} : std::string(1, c);
      return "$'" + printable::Escape(kept) + "'";
    }
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::string command = "intro";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--game") {
      ++i;
      continue;
    }
    command += ' ';
    command += quoted(arguments[i]);
  }
  return command + " --game " + quoted(game);
}

// Before the show: a capture of one sound device's own bytes holds no
// notes when the show's card plays on another; one line says so and names
// the card that plays on that device.
void SayWhenNoNotesCome(const std::string& path, const host::CaptureFormat& format, uint16_t card) {
  const soundconfig::SoundCard* playing = soundconfig::FindSoundCard(card);
  if (playing != nullptr && playing->device == format.device) return;
  const soundconfig::SoundCard* wanted = nullptr;
  for (const soundconfig::SoundCard& row : soundconfig::kSoundCards) {
    if (row.device == format.device) {
      wanted = &row;
      break;
    }
  }
  if (wanted == nullptr) return;
  std::string plays = playing == nullptr || card == soundconfig::kNoSound ? "without a sound card"
                                                                          : "the " + std::string(playing->hardware);
  std::fprintf(stderr, "intro: '%s' will hold no notes: the show plays %s, and only the %s %s (--sound %s plays it)\n",
               printable::Escape(path).c_str(), plays.c_str(), std::string(wanted->hardware).c_str(),
               std::string(format.sends).c_str(), std::string(wanted->keyword).c_str());
}

}  // namespace

std::optional<uint16_t> CardOfTheShow(const Options& options) {
  if (options.sound) return *options.sound;
  int root = open(options.game.empty() ? "." : options.game.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return std::nullopt;
  int fd = pc::OpenDosFile(root, soundconfig::kFileName);
  close(root);
  if (fd < 0) return std::nullopt;
  std::array<uint8_t, soundconfig::kFileBytes> bytes{};
  ssize_t got = 0;
  do {
    got = read(fd, bytes.data(), bytes.size());
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0) return std::nullopt;
  return soundconfig::Decode(std::span(bytes).first(static_cast<size_t>(got)));
}

Session::Session(host::HostBase& host, const Options& options) : host_(host), options_(options) {}

Session::~Session() = default;

std::optional<int> Session::Prepare() {
  if (!options_.keys.empty() && !host_.keys().Parse(options_.keys)) {
    return Fail("--keys takes frame numbers separated by commas, such as 5,200,200");
  }
  if (!options_.game.empty()) {
    std::error_code error;
    if (!std::filesystem::is_directory(options_.game, error)) {
      return Fail("--game '" + options_.game + "' is not a directory");
    }
  }
  if (!options_.headlines.empty()) {
    headlines_.emplace();
    if (auto error = ReadHeadlineBank(options_.headlines, *headlines_)) return Fail(*error);
  } else if (auto error = ReadGameHeadlineBank(options_.game.empty() ? "." : options_.game, headlines_)) {
    return Fail(*error);
  }
  if (!options_.translation.empty()) {
    if (auto error = ReadTranslation(options_.translation, translation_)) return Fail(*error);
  }
  // Loaded as it would be played, so that one FluidSynth refuses is found now.
  if (!options_.soundfont.empty() && !host::IsSoundFont(options_.soundfont)) {
    return Fail("--soundfont '" + options_.soundfont + "' is not a SoundFont that can be loaded");
  }
  // A card asked for by name must be able to play: one on the MPU-401
  // needs a General MIDI SoundFont.
  const soundconfig::SoundCard* card = options_.sound ? soundconfig::FindMusicCard(*options_.sound) : nullptr;
  if (card != nullptr && card->device == pc::Mpu401::kName &&
      host::FindSoundFont(options_.soundfont, options_.soundfont_list).empty()) {
    return Fail("--sound " + std::string(card->keyword) +
                " needs a General MIDI SoundFont and none was found (try --soundfont FILE.sf2)");
  }
  // Every ending is known before any file is made.
  for (const std::string& path : options_.records) {
    const host::CaptureFormat* format = host::FindCaptureFormat(path);
    if (!format) return Fail("cannot record '" + path + "': --record takes " + host::CaptureEndings());
    if (!format->make) return Fail("cannot record '" + path + "': this build writes no " + std::string(format->ending));
    records_.push_back(Record{path, format, format->make()});
  }
  // Before any of them is made: a file that the outputs share is never touched.
  if (std::optional<std::string> shared = SharedOutput(options_)) return Fail(*shared);
  if (!options_.frame_log.empty()) {
    std::string error;
    if (!log_.Open(options_.frame_log, host_.end_signal_fd(), error)) return Fail(error);
    host_.AddSink(log_);
  }
  return std::nullopt;
}

std::optional<int> Session::Build(pc::AudioSink* audio) {
  machine_ = std::make_unique<pc::Pc>(host_);
  if (!options_.game.empty()) machine_->dos().SetCurrentDirectory(options_.game);
  if (options_.sound) {
    std::array<uint8_t, soundconfig::kFileBytes> bytes = soundconfig::Encode(*options_.sound);
    machine_->dos().ProvideFile(soundconfig::kFileName, {bytes.begin(), bytes.end()});
  }
  pc::SoundSettings sound_settings;
  sound_settings.opl = options_.opl;
  sound_settings.midi_synth = host::FluidSynthFactory(options_.soundfont, options_.soundfont_list);
  sound_ = std::make_unique<pc::SoundHardware>(*machine_, sound_settings);
  if (audio) sound_->AddSink(*audio);
  // The cue track takes each frame before the captures that write its cues.
  if (!records_.empty()) watch_headlines_ = true;
  if (watch_headlines_) host_.AddSink(cues_);
  for (Record& record : records_) {
    std::string error;
    host::CaptureSettings settings;
    settings.cues = &cues_;
    settings.audio_rate = sound_->rate();
    // The captures' waits end with the show when a signal comes.
    settings.interrupt_fd = host_.end_signal_fd();
    if (!record.capture->Open(record.path, settings, error)) return Fail(error);
    if (host::FrameSink* frames = record.capture->frames()) host_.AddSink(*frames);
    if (pc::AudioSink* sound = record.capture->audio()) sound_->AddSink(*sound);
    record.capture->Watch(*sound_);
  }
  // Once made, the names lead to their files for certain (a file system
  // that folds case, a link made meanwhile). The files made go: the frame
  // log here, the captures as the run ends without their show.
  if (std::optional<std::string> shared = SharedOutput(options_)) {
    log_.Remove();
    return Fail(*shared);
  }
  std::optional<uint16_t> card = CardOfTheShow(options_);
  for (const Record& record : records_) {
    if (card && !record.format->device.empty()) SayWhenNoNotesCome(record.path, *record.format, *card);
  }
  if (!records_.empty() && host::CaptureProgress::Wanted(STDERR_FILENO)) {
    std::vector<std::string> paths;
    for (const Record& record : records_) paths.push_back(record.path);
    progress_ = std::make_unique<host::CaptureProgress>(STDERR_FILENO, std::move(paths));
    host_.AddSink(*progress_);
  }
  program_ = std::make_unique<Program>(*machine_);
  if (headlines_) program_->HeadlineBank = *headlines_;
  // Only a run that writes the headlines down watches them.
  if (watch_headlines_) {
    watch_ = std::make_unique<HeadlineCues>(cues_, translation_ ? &*translation_ : nullptr);
    program_->watch.Watcher = watch_.get();
  }
  // A signal or a closed window ends the show through the normal exit.
  host_.SetEndHandler([this] {
    DriverStop(*program_);
    ExitProgram(*program_);
  });
  return std::nullopt;
}

int Session::Run() {
  int code = RunProgram(*program_);
  // DriverStop let the notes go; the sound captures hear them die away
  // (until -60 dB, two seconds at most), so that they end at rest.
  sound_->RenderTail(uint64_t{kReleaseSeconds} * sound_->rate());
  std::vector<std::string> errors;
  std::string error;
  if (!log_.Close(error)) errors.push_back(error);
  for (Record& record : records_) {
    if (!record.capture->Close(error)) errors.push_back(error);
  }
  // The progress line ends before anything else is said.
  if (progress_) progress_->Finish();
  if (code != 0) PrintHint();
  for (const std::string& line : errors) Say(line);
  if (code == 0 && !errors.empty()) code = 1;
  return code;
}

void Session::PrintHint() const {
  const std::optional<std::string>& failed = machine_->dos().last_failed_open();
  if (!failed) return;
  if (*failed == "SOUND.CON") {
    Say("SOUND.CON names the sound card; run soundcfg in the game directory to choose one");
    return;
  }
  // A whole folder missing means the wrong directory, not a damaged game.
  size_t slash = failed->find('\\');
  if (slash == std::string::npos) return;
  std::string folder = failed->substr(0, slash);
  if (pc::DosFolderExists(machine_->dos().current_directory(), folder)) return;
  std::string where = options_.game.empty() ? "the current directory" : "'" + options_.game + "'";
  std::string fix = options_.game.empty() ? "run intro in its game directory, or use --game DIR"
                                          : "--game takes the game directory, the one that holds " + folder;
  if (std::optional<std::filesystem::path> demo = InstalledDemoGame()) {
    fix += "; the demo game is installed: " + CommandWithGame(options_.arguments, demo->string());
  }
  Say(where + " has no " + folder + " folder; " + fix);
}

int EndAsTheSignalDid(host::HostBase& host, int code) {
  int signal = host.ReleaseEndSignals();
  if (signal == 0) return code;
  // The show ended through its normal exit; the process ends as that
  // signal ends one, so that the shell sees what stopped it.
  const char* name = signal == SIGINT    ? "SIGINT"
                     : signal == SIGTERM ? "SIGTERM"
                     : signal == SIGHUP  ? "SIGHUP"
                                         : "a signal";
  std::fprintf(stderr, "intro: the show was ended by %s\n", name);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  return code;
}

int RunHeadless(const Options& options) {
  // Without a capture or a frame log the show goes nowhere; someone at a
  // terminal is told how to keep it.
  if (options.records.empty() && options.frame_log.empty() && isatty(STDERR_FILENO)) {
    std::fprintf(stderr,
                 "intro: --headless without --record or --frame-log plays the show into nothing; "
                 "--record show.mp4 captures it\n");
  }
  host::HeadlessHost host;
  host.CatchEndSignals();
  Session session(host, options);
  if (auto failed = session.Prepare()) return *failed;
  if (auto failed = session.Build(nullptr)) return *failed;
  return EndAsTheSignalDid(host, session.Run());
}

}  // namespace intro
