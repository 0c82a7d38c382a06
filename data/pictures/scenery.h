// Small helpers for painting the demo pictures: colours, blending and
// smooth value noise. Coordinates are those of a 4:3 screen, x in 0..4/3
// from the left and y in 0..1 from the top.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace scenery {

struct Colour {
  float r = 0, g = 0, b = 0;
};

inline Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Colour operator*(Colour a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Colour operator*(Colour a, Colour b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }

inline float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline float Mix(float a, float b, float t) { return a + (b - a) * t; }
inline Colour Mix(Colour a, Colour b, float t) { return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)}; }
inline float Smooth(float e0, float e1, float x) {
  float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
// 1 inside, 0 outside, with an edge `soft` wide.
inline float Inside(float distance, float soft) { return 1 - Smooth(-soft, soft, distance); }

// Colour stops along t in 0..1, blended smoothly between neighbours.
template <size_t N>
Colour Gradient(const float (&at)[N], const Colour (&colours)[N], float t) {
  if (t <= at[0]) return colours[0];
  for (size_t i = 1; i < N; ++i) {
    if (t <= at[i]) return Mix(colours[i - 1], colours[i], Smooth(at[i - 1], at[i], t));
  }
  return colours[N - 1];
}

inline float Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0x1000000);
}

inline float Noise(float x, float y, int seed) {
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = x - xi, fy = y - yi;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed);
  float c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
  return Mix(Mix(a, b, fx), Mix(c, d, fx), fy);
}

// Fractal noise in 0..1 with `octaves` layers of halving size.
inline float Fbm(float x, float y, int octaves, int seed) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += Noise(x, y, seed + o * 101) * amplitude;
    total += amplitude;
    x = x * 2.03f + 17.1f;
    y = y * 2.03f + 5.3f;
    amplitude *= 0.5f;
  }
  return sum / total;
}

// A ridge line: height in 0..1 of a range of hills along x.
inline float Ridge(float x, float scale, int octaves, int seed) { return Fbm(x * scale, 0.5f, octaves, seed); }

inline Colour Rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f}; }

}  // namespace scenery
