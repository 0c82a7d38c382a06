// What the sound tests measure in a rendered stream: peaks, loudness, the
// power of one frequency.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace sound_hardware_test {

// The largest sample magnitude in [from, to) stereo frames.
inline int Peak(const std::vector<int16_t>& samples, size_t from_frame, size_t to_frame) {
  int peak = 0;
  for (size_t i = 2 * from_frame; i < 2 * to_frame && i < samples.size(); ++i)
    peak = std::max(peak, std::abs(int{samples[i]}));
  return peak;
}

// The RMS of both channels over [from, to) stereo frames; `channel` 0 or 1
// takes one channel alone.
inline double Rms(const std::vector<int16_t>& samples, size_t from_frame, size_t to_frame, int channel = -1) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 2 * from_frame; i < 2 * to_frame && i < samples.size(); ++i) {
    if (channel >= 0 && static_cast<int>(i % 2) != channel) continue;
    sum += static_cast<double>(samples[i]) * samples[i];
    ++count;
  }
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

// The power of one frequency in the mono mix of [from, to), by a Goertzel
// filter over a Hann window, so that leakage from strong notes nearby
// stays far below the levels compared.
inline double Power(const std::vector<int16_t>& samples, uint32_t rate, size_t from_frame, size_t to_frame, double hz) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  const double length = static_cast<double>(to_frame - from_frame);
  double s1 = 0, s2 = 0;
  for (size_t f = from_frame; f < to_frame; ++f) {
    double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(f - from_frame) / length);
    double x = window * (static_cast<double>(samples[2 * f]) + samples[2 * f + 1]) / 2;
    double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (length * length);
}

inline double KeyHz(int midi_key) { return 440.0 * std::pow(2.0, (midi_key - 69) / 12.0); }

inline double Decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace sound_hardware_test
