/*
 * Turns a bit mask of visible headlines into timed cues and writes cues as SubRip or WebVTT text.
 * Each Frame compares open_ with on_screen_, closes the places that went and then opens the new
 * ones, all at one time. cues_ only grows, and open_cue_ leads from an open place to its entry, so
 * that the end can be filled in later. SetText and SetOnScreen must come before the Frame they are
 * meant for.
 */
#include "host/capture/cues.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "pc/pc.h"

namespace host {

void CueTrack::SetText(int place, std::string text) {
  // A cue copies its text when it starts, so a change while the place is open shows only in its
  // next cue.
  if (place >= 0 && place < kPlaces) texts_[static_cast<size_t>(place)] = std::move(text);
}

void CueTrack::Frame(pc::Pc& pc, const pc::FrameRecord&) {
  uint64_t start_ms = MillisecondsOf(clock_.Take(pc.host().Now()));
  // With places 0 and 1 open and 1 and 2 on the screen, 0 closes, 2 starts and 1 runs on.
  Close(open_ & ~on_screen_, start_ms);
  // A headline whose text reads as nothing has no cue: a subtitle file
  // cannot hold an empty one.
  for (uint32_t coming = on_screen_ & ~open_; coming != 0; coming &= coming - 1) {
    auto place = static_cast<size_t>(std::countr_zero(coming));
    // The place stays out of open_, so it is tried again at each frame and starts once it has
    // text.
    if (texts_[place].empty()) continue;
    open_ |= uint32_t{1} << place;
    open_cue_[place] = cues_.size();
    cues_.push_back(Cue{start_ms, start_ms, texts_[place]});
    // The reference leads into cues_, which may move when it grows: a listener that needs the cue
    // later must copy it.
    for (CueListener* listener : listeners_) listener->CueStarted(cues_.back());
  }
}

void CueTrack::End(pc::Pc&, int) { Close(open_, MillisecondsOf(clock_.end())); }

void CueTrack::Close(uint32_t places, uint64_t end_ms) {
  // In the order the cues started, which is the order of their places
  // only among those that started in the same frame.
  std::vector<size_t> ending;
  for (uint32_t going = places; going != 0; going &= going - 1) {
    auto place = static_cast<size_t>(std::countr_zero(going));
    ending.push_back(open_cue_[place]);
    open_ &= ~(uint32_t{1} << place);
  }
  std::sort(ending.begin(), ending.end());
  for (size_t index : ending) {
    cues_[index].end_ms = end_ms;
    for (CueListener* listener : listeners_) listener->CueEnded(cues_[index]);
  }
}

std::vector<Cue> CueTrack::Cues() const {
  // Provisional ends go into a copy; the track's own cues stay open.
  std::vector<Cue> cues = cues_;
  for (uint32_t open = open_; open != 0; open &= open - 1) {
    cues[open_cue_[static_cast<size_t>(std::countr_zero(open))]].end_ms = MillisecondsOf(clock_.end());
  }
  return cues;
}

std::vector<Cue> OneAtATime(std::span<const Cue> cues) {
  std::vector<uint64_t> times;
  for (const Cue& cue : cues) {
    times.push_back(cue.start_ms);
    times.push_back(cue.end_ms);
  }
  std::sort(times.begin(), times.end());
  // Between neighbouring times the set of headlines cannot change. "A" from 0 to 3000 and "B" from
  // 1000 to 2000 give "A", "A\nB", "A". A time left in twice would make a stretch of no length.
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<Cue> stretches;
  for (size_t i = 0; i + 1 < times.size(); ++i) {
    Cue stretch{times[i], times[i + 1], ""};
    for (const Cue& cue : cues) {
      // Ends are exclusive: a cue that ends where the stretch starts is not in it.
      if (cue.start_ms > stretch.start_ms || cue.end_ms <= stretch.start_ms) continue;
      if (!stretch.text.empty()) stretch.text += '\n';
      stretch.text += cue.text;
    }
    if (!stretch.text.empty()) stretches.push_back(std::move(stretch));
  }
  return stretches;
}

namespace {

std::string Time(uint64_t ms, char separator) {
  char text[32];
  // 3723456 ms splits into 1, 2, 3 and 456. Hours do not wrap and may grow past two digits.
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu%c%03llu", static_cast<unsigned long long>(ms / 3'600'000),
                static_cast<unsigned long long>(ms / 60'000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                separator, static_cast<unsigned long long>(ms % 1000));
  return text;
}

}  // namespace

std::string SrtTime(uint64_t ms) { return Time(ms, ','); }
std::string VttTime(uint64_t ms) { return Time(ms, '.'); }

std::string SubRipText(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '<' || c == '{' || c == '\\') out += "\u2060";
  }
  return out;
}

std::string SrtFile(std::span<const Cue> cues) {
  std::string file;
  for (size_t i = 0; i < cues.size(); ++i) {
    file += std::to_string(i + 1) + '\n';
    file += SrtTime(cues[i].start_ms) + " --> " + SrtTime(cues[i].end_ms) + '\n';
    // The blank line ends the cue, which is why a text must not hold an empty line.
    file += SubRipText(cues[i].text) + "\n\n";
  }
  return file;
}

std::string VttFile(std::span<const Cue> cues) {
  std::string file = "WEBVTT\n";
  for (const Cue& cue : cues) {
    file += '\n' + VttTime(cue.start_ms) + " --> " + VttTime(cue.end_ms) + '\n';
    for (char c : cue.text) {
      if (c == '&') {
        file += "&amp;";
      } else if (c == '<') {
        file += "&lt;";
      } else if (c == '>') {
        file += "&gt;";
      } else {
        file += c;
      }
    }
    file += '\n';
  }
  return file;
}

}  // namespace host
