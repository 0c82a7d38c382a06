/*
 * Adds up the length of each frame as show time and writes it, with scene and speed, over one
 * terminal line. Frame counts on every call but prints only after the interval; Status formats the
 * counters for both Frame and Finish. Finish reads sizes from the disk, so the captures must have
 * closed their files before it.
 */
#include "host/capture/capture_progress.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "pc/pc.h"
#include "shared/printable/printable.h"

namespace host {
namespace {

// At most four lines a second: enough to watch, little for the terminal.
constexpr auto kShowEvery = std::chrono::milliseconds(250);

// Units are decimal: 999 gives "999 bytes", 1500 gives "1.5 kB". A file whose size cannot be read
// counts as not written.
std::string Size(const std::string& path) {
  std::error_code error;
  uintmax_t bytes = std::filesystem::file_size(path, error);
  if (error) return "not written";
  char text[32];
  if (bytes >= 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 1000) {
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%ju bytes", bytes);
  }
  return text;
}

}  // namespace

// Members start in the order of their declaration: now_ must be ready before start_ calls it.
// shown_ copies start_, so the first line waits a full interval.
CaptureProgress::CaptureProgress(int fd, std::vector<std::string> outputs, std::function<Clock::time_point()> now)
    : fd_(fd), outputs_(std::move(outputs)), now_(std::move(now)), start_(now_()), shown_(start_) {}

bool CaptureProgress::Wanted(int fd) { return isatty(fd) == 1; }

void CaptureProgress::Frame(pc::Pc& pc, const pc::FrameRecord&) {
  // Counted before the interval check, so that frames which print nothing still add their time.
  clocks_ += timing_.Length(pc.host().Now());
  scenes_.Frame(pc.dos());
  Clock::time_point now = now_();
  if (now - shown_ < kShowEvery) return;
  shown_ = now;
  Show(Status());
}

void CaptureProgress::End(pc::Pc&, int) {}

std::string CaptureProgress::Status() const {
  double show = static_cast<double>(clocks_) / pc::kPitHz;
  double wall = std::chrono::duration<double>(now_() - start_).count();
  // Rounding once, before the split, lets the carry through: 59.96 s becomes 600 tenths and reads
  // "1:00.0", not "0:60.0".
  auto tenths = static_cast<uint64_t>(std::llround(show * 10));
  char text[96];
  int length = std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64 " of the show, scene %u",
                             tenths / 600, tenths / 10 % 60, tenths % 10, scenes_.scene());
  std::string line(text, static_cast<size_t>(length));
  if (wall > 0) {
    std::snprintf(text, sizeof text, ", %.1fx real time", show / wall);
    line += text;
  }
  return line;
}

void CaptureProgress::Finish() {
  if (finished_) return;
  finished_ = true;
  std::string line = Status();
  for (size_t i = 0; i < outputs_.size(); ++i) {
    line += i == 0 ? ": " : ", ";
    line += printable::Escape(outputs_[i]) + " (" + Size(outputs_[i]) + ")";
  }
  Show(line + "\n");
}

void CaptureProgress::Show(const std::string& line) {
  // Back to the line's start, the new text, the rest of the old one cleared.
  std::string text = "\r" + line;
  // The clearing code goes before the newline; after it, the next line would be cleared instead.
  if (text.back() == '\n') {
    text.insert(text.size() - 1, "\x1b[K");
  } else {
    text += "\x1b[K";
  }
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t done = write(fd_, at, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // progress is a courtesy; a failed write costs nothing else
    at += done;
    left -= static_cast<size_t>(done);
  }
}

}  // namespace host
