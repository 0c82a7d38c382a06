/*
 * Computes the colour of a single screen point for each of eight demo pictures and hands out the
 * table of painters. A painter keeps no state, so points can be asked for in any order. It starts
 * from a sky or paper colour and lays further layers over it with Mix, weighted by a coverage of
 * 0..1, so a later layer hides an earlier one and the order of statements matters. Added light may
 * push a channel above 1; Paint in make_pictures.cpp clamps it.
 */
#include "data/pictures/scenes.h"

#include <cmath>

#include "data/pictures/scenery.h"

namespace scenery {

namespace {

constexpr float kWidth = 4.0f / 3.0f;
constexpr float kPi = 3.14159265f;

float Distance(float x, float y, float cx, float cy) { return std::hypot(x - cx, y - cy); }

// A soft glow around a point: 1 at its centre, falling off with `reach`.
float Glow(float x, float y, float cx, float cy, float reach) { return std::exp(-Distance(x, y, cx, cy) / reach); }

// Rectangle test with soft edges.
float Box(float x, float y, float x0, float y0, float x1, float y1, float soft = 0.0015f) {
  // The largest of the four signed edge distances is negative inside the rectangle; on an edge it
  // is 0, which Inside turns into 0.5.
  return Inside(std::max({x0 - x, x - x1, y0 - y, y - y1}), soft);
}

// Lays a grid of 1/200 cells over the sky with at most one star in the middle of each. A cell has
// a star when its hash reaches 1 - density, so 0.012 lights about 12 cells in 1000; the others
// return black, which adds nothing.
Colour Stars(float x, float y, int seed, float density) {
  float cell = 1.0f / 200;
  int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
  float h = Hash(cx, cy, seed);
  if (h < 1 - density) return {};
  float sx = (cx + 0.5f) * cell, sy = (cy + 0.5f) * cell;
  // The star fades to nothing at 0.45 of a cell from its centre, short of the cell's edge at 0.5,
  // so neighbouring cells need not be tested. A second hash sets its brightness.
  float k = Inside(Distance(x, y, sx, sy) - cell * 0.25f, cell * 0.2f) * (0.4f + 0.6f * Hash(cx, cy, seed + 1));
  return Colour{0.9f, 0.9f, 1.0f} * k;
}

// The skyline of a city: whether (x, y) is in a building, and its lit windows.
struct Building {
  float body = 0;   // 0..1 coverage by a building
  float window = 0; // 0..1 light of a window
  float depth = 0;  // 0 near, 1 far
};

// Tests a point against the buildings of three columns and keeps the one that covers it most.
// Their shapes come from hashes of the column number, so every point sees the same city. lit is
// the share of windows that shine.
Building Skyline(float x, float y, float base, float tallest, float width, int seed, float lit) {
  Building b;
  int column = static_cast<int>(std::floor(x / width));
  for (int c = column - 1; c <= column + 1; ++c) {
    // Both edges move right by up to 0.3 of a column, so a building can reach into the next
    // column; hence the neighbours are tested too.
    float left = c * width + Hash(c, 0, seed) * width * 0.3f;
    float right = (c + 1) * width + Hash(c, 1, seed) * width * 0.3f;
    // The power favours low buildings: a hash of 0.5 gives only about half of the tallest height.
    float h = tallest * (0.25f + 0.75f * std::pow(Hash(c, 2, seed), 1.6f));
    float top = base - h;
    float cover = Box(x, y, left, top, right, base + 1);
    // Some towers carry a spire.
    if (Hash(c, 3, seed) > 0.8f) {
      float mid = (left + right) / 2;
      cover = std::max(cover, Box(x, y, mid - 0.002f, top - h * 0.25f, mid + 0.002f, top));
    }
    if (cover <= b.body) continue;
    b.body = cover;
    // Windows lie on a grid counted from the building's own top left corner. The margin tests
    // below keep them off its edges and out of the spire, which lies above top.
    float wx = (x - left) / 0.011f, wy = (y - top) / 0.018f;
    int ix = static_cast<int>(wx), iy = static_cast<int>(wy);
    float fx = wx - ix, fy = wy - iy;
    bool in_window = fx > 0.3f && fx < 0.75f && fy > 0.35f && fy < 0.8f && x > left + 0.004f && x < right - 0.006f &&
                     y > top + 0.008f;
    b.window = in_window && Hash(ix + c * 97, iy, seed + 7) < lit ? 0.6f + 0.4f * Hash(ix, iy + c * 31, seed + 8) : 0;
  }
  return b;
}

Colour CityAtNight(float x, float y) {
  const float horizon = 0.70f;
  float ry = y, rx = x;
  bool water = y > horizon;
  if (water) {
    // The river mirrors the city, broken up by ripples.
    float ripple = std::sin(y * 260 + Noise(x * 30, y * 90, 3) * 6) * 0.004f;
    // A point below the horizon takes the colours of the point as far above it: y = 0.9 reads from
    // 0.5. The layers below use rx and ry, so sky, moon and towers are mirrored by the same code.
    ry = 2 * horizon - y;
    rx = x + ripple;
  }
  const float at[] = {0.0f, 0.45f, 0.62f, 0.70f};
  const Colour sky_colours[] = {Rgb(6, 8, 30), Rgb(24, 18, 62), Rgb(80, 40, 90), Rgb(150, 80, 80)};
  Colour c = Gradient(at, sky_colours, ry / horizon * 0.70f);
  // Smooth with its first bound above the second falls instead of rising: the stars are full at ry
  // 0.2 and gone at 0.55.
  c = c + Stars(rx, ry, 11, 0.012f) * Smooth(0.55f, 0.2f, ry);
  // The moon with its halo.
  float moon = Distance(rx, ry, 1.08f, 0.16f);
  c = c + Rgb(90, 90, 120) * Glow(rx, ry, 1.08f, 0.16f, 0.08f);
  float crater = 0.85f + 0.15f * Fbm(rx * 90, ry * 90, 3, 5);
  c = Mix(c, Rgb(245, 238, 210) * crater, Inside(moon - 0.045f, 0.002f));
  // Thin clouds lit by the city from below.
  float cloud = Smooth(0.55f, 0.8f, Fbm(rx * 3, ry * 9, 5, 21)) * Smooth(0.1f, 0.5f, ry);
  c = Mix(c, Rgb(70, 45, 80), cloud * 0.7f);

  Building far = Skyline(rx, ry, horizon, 0.22f, 0.035f, 31, 0.25f);
  c = Mix(c, Mix(Rgb(30, 22, 60), Rgb(255, 200, 120), far.window * 0.6f), far.body);
  Building near = Skyline(rx + 0.4f, ry, horizon, 0.42f, 0.07f, 47, 0.45f);
  Colour facade = Mix(Rgb(10, 10, 22), Rgb(22, 20, 40), Smooth(horizon - 0.4f, horizon, ry));
  c = Mix(c, Mix(facade, Mix(Rgb(255, 190, 90), Rgb(255, 240, 190), near.window), near.window), near.body);
  if (water) {
    // The mirrored picture is dimmed as a whole, so this has to follow the last layer of sky and
    // buildings.
    c = c * 0.55f + Rgb(4, 8, 20);
    // Streaks of light on the water below bright windows.
    c = c + Rgb(60, 40, 20) * Smooth(0.7f, 0.95f, Noise(x * 200, y * 12, 9)) * Smooth(1.0f, horizon, y);
  }
  return c;
}

Colour Harbour(float x, float y) {
  const float horizon = 0.60f;
  const float sun_x = 0.98f, sun_y = 0.56f;
  bool sea = y > horizon;
  // Only sky, sun and clouds use ry and are mirrored; quay, cranes and ship use the true y and
  // cast no reflection.
  float ry = sea ? 2 * horizon - y : y;
  const float at[] = {0.0f, 0.35f, 0.52f, 0.60f};
  const Colour sky_colours[] = {Rgb(40, 40, 95), Rgb(170, 80, 110), Rgb(245, 140, 80), Rgb(255, 200, 120)};
  Colour c = Gradient(at, sky_colours, ry);
  c = c + Rgb(255, 170, 90) * Glow(x, ry, sun_x, sun_y, 0.12f) * 0.6f;
  c = Mix(c, Rgb(255, 235, 180), Inside(Distance(x, ry, sun_x, sun_y) - 0.05f, 0.003f));
  // Long clouds, dark above and lit underneath by the low sun.
  float cloud = Smooth(0.5f, 0.75f, Fbm(x * 2.5f, ry * 14, 5, 41)) * Smooth(0.5f, 0.15f, ry);
  c = Mix(c, Mix(Rgb(90, 50, 90), Rgb(255, 150, 110), Smooth(0.1f, 0.45f, ry)), cloud * 0.85f);
  if (sea) {
    float waves = Fbm(x * 18, y * 120, 4, 51);
    c = Mix(c * 0.6f, Rgb(30, 30, 70), 0.35f) + Rgb(40, 20, 10) * waves;
    // The sun's path of glitter on the water.
    float path = std::exp(-std::abs(x - sun_x) / (0.03f + (y - horizon) * 0.4f));
    // The path falls to 1/e at 0.03 beside the sun's x at the horizon and at 0.19 at the bottom
    // edge, so it widens toward the viewer. Waves below 0.45 stay dark.
    c = c + Rgb(255, 180, 100) * path * Smooth(0.45f, 0.75f, waves) * 0.9f;
  }
  // The quay with its cranes and stacked containers, and a freighter.
  Colour shadow = Rgb(20, 12, 28);
  float quay = Box(x, y, -1, 0.585f, 0.62f, 0.66f);
  float stacks = 0;
  Colour box_colour = {};
  for (int i = 0; i < 14; ++i) {
    float x0 = 0.03f + i * 0.04f;
    // Hash stays below 1, so the cast gives 0 to 2 and a stack has one to three containers.
    int tiers = 1 + static_cast<int>(Hash(i, 0, 61) * 3);
    for (int t = 0; t < tiers; ++t) {
      float k = Box(x, y, x0, 0.585f - (t + 1) * 0.018f, x0 + 0.036f, 0.585f - t * 0.018f - 0.002f);
      if (k > stacks) {
        stacks = k;
        const Colour paint[] = {Rgb(120, 40, 30), Rgb(40, 70, 110), Rgb(130, 100, 40), Rgb(50, 90, 60)};
        box_colour = paint[static_cast<int>(Hash(i, t, 62) * 4)] * 0.45f;
      }
    }
  }
  float cranes = 0;
  for (float cx : {0.14f, 0.38f}) {
    cranes =
        std::max({cranes, Box(x, y, cx - 0.004f, 0.33f, cx, 0.585f), Box(x, y, cx + 0.05f, 0.33f, cx + 0.054f, 0.585f),
                  Box(x, y, cx - 0.06f, 0.33f, cx + 0.2f, 0.342f), Box(x, y, cx - 0.004f, 0.40f, cx + 0.054f, 0.41f),
                  Box(x, y, cx + 0.02f, 0.26f, cx + 0.03f, 0.33f)});
    // Stays from the top of the crane down the jib.
    float t = (x - (cx + 0.025f)) / 0.17f;
    // The stay drops from y 0.26 to 0.335 as t goes from 0 to 1; the test on t is needed because
    // the line formula itself has no ends.
    if (t > 0 && t < 1) cranes = std::max(cranes, Inside(std::abs(y - (0.26f + t * 0.075f)) - 0.0012f, 0.001f));
  }
  // The second factor cuts a slanted bow: the hull starts at x 0.70 on its lower edge but at 0.80
  // on its upper edge, where 0.615 - y is 0.05.
  float hull = Box(x, y, 0.70f, 0.565f, 1.02f, 0.615f) * Inside(0.615f - y - (x - 0.70f) * 0.5f - 0.0f, 0.002f);
  float ship = std::max({hull, Box(x, y, 0.93f, 0.525f, 0.99f, 0.57f), Box(x, y, 0.955f, 0.495f, 0.97f, 0.53f)});
  c = Mix(c, Mix(Rgb(35, 20, 35), box_colour, stacks), std::max(quay, stacks));
  c = Mix(c, shadow, std::max(cranes, ship));
  // Lights on the quay and the ship.
  for (float lx : {0.12f, 0.3f, 0.5f, 0.76f, 0.86f, 0.96f})
    c = c + Rgb(255, 210, 140) * Glow(x, y, lx, lx > 0.7f ? 0.56f : 0.58f, 0.004f) * 0.8f;
  return c;
}

Colour Parliament(float x, float y) {
  const float ground = 0.74f;
  const float cx = kWidth / 2;
  const float at[] = {0.0f, 0.5f, 0.74f};
  const Colour sky_colours[] = {Rgb(40, 80, 160), Rgb(110, 150, 210), Rgb(200, 215, 230)};
  Colour c = Gradient(at, sky_colours, y);
  float cloud = Smooth(0.45f, 0.8f, Fbm(x * 3.5f, y * 6, 6, 71));
  c = Mix(c, Mix(Rgb(250, 250, 255), Rgb(170, 180, 200), Smooth(0.6f, 0.9f, Fbm(x * 7, y * 12, 3, 72))), cloud * 0.9f);

  Colour stone = Rgb(225, 212, 185);
  Colour dark_stone = Rgb(140, 125, 105);
  // Wings: a long block with columns and a cornice.
  float wing = Box(x, y, 0.12f, 0.50f, kWidth - 0.12f, ground);
  if (wing > 0) {
    float column = 0.5f + 0.5f * std::cos((x - cx) * 2 * kPi / 0.035f);
    // The column wave counts only inside the inner box: there the share of light stone swings
    // between 0.55 and 1, and on the margins it stays at 0.55.
    Colour wall =
        Mix(dark_stone, stone, 0.55f + 0.45f * column * Box(x, y, 0.14f, 0.535f, kWidth - 0.14f, ground - 0.03f));
    wall = Mix(wall, stone * 1.05f, Box(x, y, 0.12f, 0.50f, kWidth - 0.12f, 0.535f));
    wall = Mix(wall, dark_stone * 0.8f, Box(x, y, 0.12f, 0.531f, kWidth - 0.12f, 0.537f));
    c = Mix(c, wall, wing);
  }
  // The portico in the middle with its pediment.
  float portico = Box(x, y, cx - 0.2f, 0.50f, cx + 0.2f, ground);
  // The triangle's base is at y 0.505 with a half-width of 0.22 and its tip at 0.43; halfway up,
  // at 0.4675, the half-width is 0.11. The greater of the two terms decides, so a point must pass
  // both.
  float tri = Inside(std::max(y - 0.505f, std::abs(x - cx) / 0.22f + (0.505f - y) / 0.075f - 1.0f), 0.002f);
  if (portico > 0) {
    float column = 0.5f + 0.5f * std::cos((x - cx) * 2 * kPi / 0.045f);
    Colour front = Mix(Rgb(70, 60, 55), stone, Smooth(0.2f, 0.6f, column));
    front = Mix(front, stone, Box(x, y, cx - 0.2f, 0.50f, cx + 0.2f, 0.525f));
    c = Mix(c, front, portico);
  }
  c = Mix(c, Mix(stone, dark_stone, Smooth(0.43f, 0.5f, y) * 0.5f), tri);
  // Drum and dome, lit from the upper left.
  float drum = Box(x, y, cx - 0.13f, 0.30f, cx + 0.13f, 0.44f);
  if (drum > 0) {
    float u = (x - cx) / 0.13f;
    float light = Clamp01(0.55f - 0.45f * u + 0.1f);
    // The cosine peaks nine times between u -1 and 1 and is lowest on both edges, which gives nine
    // windows with wall at either end.
    float windows = Box(x, y, -1, 0.33f, 2, 0.41f) * Smooth(0.3f, 0.7f, 0.5f + 0.5f * std::cos(u * 9 * kPi));
    c = Mix(c, Mix(Mix(dark_stone, stone, light), Rgb(60, 55, 70), windows * 0.8f), drum);
  }
  float dome_r = 0.14f;
  float dx = (x - cx) / dome_r, dy = (y - 0.30f) / (dome_r * 1.05f);
  float dome = Inside(std::hypot(dx, dy) - 1, 0.01f) * (y < 0.30f ? 1.0f : 0.0f);
  if (dome > 0) {
    // nz is how far the surface faces the viewer. The soft rim reaches slightly beyond length 1,
    // where the root of a negative number would give NaN without the max.
    float nz = std::sqrt(std::max(0.0f, 1 - dx * dx - dy * dy));
    float light = Clamp01(-0.5f * dx - 0.6f * dy + 0.6f * nz);
    Colour copper = Mix(Rgb(50, 90, 85), Rgb(150, 205, 190), light);
    // atan2 gives the angle around the upright axis, so ribs come every 22.5 degrees and crowd
    // together toward the sides, as on a round dome.
    float ribs = Smooth(0.85f, 1.0f, std::cos(std::atan2(dx, nz) * 16));
    c = Mix(c, Mix(copper, copper * 0.7f, ribs), dome);
  }
  // Lantern and flag on top.
  c = Mix(c, stone, Box(x, y, cx - 0.012f, 0.12f, cx + 0.012f, 0.16f));
  c = Mix(c, Rgb(60, 55, 50), Box(x, y, cx - 0.0015f, 0.04f, cx + 0.0015f, 0.12f));
  float wave = std::sin((x - cx) * 90) * 0.006f;
  // Shifting y by wave bends the flag. The colour below uses the same sine, so light and dark
  // follow the folds, and the disc takes the same shift to move with the cloth.
  float flag = Box(x, y + wave, cx + 0.0015f, 0.04f, cx + 0.07f, 0.085f);
  Colour flag_colour = Mix(Rgb(30, 60, 150), Rgb(60, 100, 200), 0.5f + 0.5f * std::sin((x - cx) * 90));
  flag_colour =
      Mix(flag_colour, Rgb(240, 200, 60), Inside(Distance(x, y + wave, cx + 0.035f, 0.0625f) - 0.01f, 0.002f));
  c = Mix(c, flag_colour, flag);
  // Steps, lawn and a path to the door.
  c = Mix(c, Mix(stone, dark_stone, std::fmod(y * 300, 1.0f) * 0.4f),
          Box(x, y, cx - 0.24f, ground - 0.01f, cx + 0.24f, ground + 0.03f));
  if (y > ground + 0.0f) {
    float t = (y - ground) / (1 - ground);
    Colour grass = Mix(Rgb(70, 120, 50), Rgb(40, 90, 30), t) * (0.85f + 0.3f * Fbm(x * 40, y * 80, 3, 81));
    float path = Inside(std::abs(x - cx) - (0.06f + t * 0.25f), 0.002f) * (y > ground + 0.03f ? 1 : 0);
    c = Mix(c, grass,
            Box(x, y, -1, ground, 2, 2) * (1 - Box(x, y, cx - 0.24f, ground - 0.01f, cx + 0.24f, ground + 0.03f)));
    c = Mix(c, Rgb(200, 185, 160) * (0.9f + 0.15f * Noise(x * 200, y * 200, 83)), path);
  }
  return c;
}

Colour Map(float x, float y) {
  // Old parchment with stains and a darker rim.
  float stain = Fbm(x * 5, y * 5, 5, 91);
  Colour paper = Mix(Rgb(235, 215, 170), Rgb(195, 160, 110), Smooth(0.45f, 0.8f, stain));
  float rim = Smooth(0.3f, 0.75f, std::hypot((x / kWidth - 0.5f) * 1.1f, y - 0.5f));
  paper = Mix(paper, Rgb(120, 80, 45), rim * 0.7f);

  // The frame of the map and the lands inside it.
  const float x0 = 0.07f, y0 = 0.08f, x1 = kWidth - 0.07f, y1 = 0.92f;
  float inside = Box(x, y, x0, y0, x1, y1, 0.001f);
  // The added term is 0 at the top and bottom of the picture and 0.06 halfway down, so land
  // gathers in the middle. Sea level is 0.52: land, coast and the colours of sea and earth are all
  // read from this one height.
  float height = Fbm(x * 2.4f + 3, y * 2.4f + 1, 7, 93) + 0.12f * (0.5f - std::abs(y - 0.5f));
  float land = Smooth(0.515f, 0.525f, height);
  float coast = Inside(std::abs(height - 0.52f) - 0.004f, 0.002f);
  Colour sea = Mix(Rgb(120, 165, 165), Rgb(165, 195, 175), Smooth(0.35f, 0.52f, height));
  // Hatching along the coasts, as old charts draw shallow water.
  sea = Mix(sea, Rgb(95, 135, 140), Smooth(0.47f, 0.515f, height) * (0.5f + 0.5f * std::sin(height * 600)) * 0.6f);
  const float heights[] = {0.52f, 0.58f, 0.66f, 0.74f};
  const Colour earth_colours[] = {Rgb(170, 170, 100), Rgb(130, 150, 80), Rgb(160, 120, 70), Rgb(240, 235, 225)};
  Colour earth = Gradient(heights, earth_colours, height);
  Colour map = Mix(sea, earth, land);
  map = Mix(map, Rgb(90, 60, 35), coast);
  // Lines of latitude and longitude.
  float gx = std::abs(std::fmod(x - x0 + 100, 0.16f) - 0.08f), gy = std::abs(std::fmod(y - y0 + 100, 0.12f) - 0.06f);
  // gx is 0.08 on a line and 0 midway between two, so 0.08 - gx is the distance to the nearest
  // line; gy works likewise with 0.06. The 100 added above keeps fmod's operand positive outside
  // the frame.
  float grid = std::max(Inside(0.08f - gx - 0.0012f, 0.0006f), Inside(0.06f - gy - 0.0012f, 0.0006f));
  map = Mix(map, Rgb(120, 90, 60), grid * 0.5f);
  map = Mix(map, paper, 0.25f);
  Colour c = Mix(paper, map, inside);
  // A double border.
  float border =
      std::max(Inside(std::abs(std::max({x0 - x, x - x1, y0 - y, y - y1})) - 0.002f, 0.0008f),
               Inside(std::abs(std::max({x0 - 0.015f - x, x - x1 - 0.015f, y0 - 0.015f - y, y - y1 - 0.015f})) - 0.001f,
                      0.0008f));
  c = Mix(c, Rgb(80, 50, 30), border);
  // A compass rose in the lower right.
  float rx = x - 1.12f, ry = y - 0.76f;
  float r = std::hypot(rx, ry), a = std::atan2(ry, rx);
  // The star's radius in each direction: 0.075 along the axes, and about 0.054 on the diagonals,
  // where the first term keeps 0.019 and the second adds 0.035. The eighth power makes the points
  // narrow.
  float star = 0.075f * (0.25f + 0.75f * std::pow(std::abs(std::cos(a * 2)), 8.0f)) +
               0.035f * std::pow(std::abs(std::cos(a * 2 + kPi / 2)), 8.0f);
  float rose = Inside(r - star, 0.002f);
  // The sign changes every 45 degrees, on the middle line of each point, so every point is half
  // red and half cream.
  float half = std::sin(a * 4) > 0 ? 1.0f : 0.0f;
  c = Mix(c, Mix(Rgb(150, 40, 30), Rgb(240, 225, 190), half), rose);
  c = Mix(c, Rgb(80, 50, 30), Inside(std::abs(r - 0.05f) - 0.0015f, 0.0008f));
  // Red marks of the crisis spots.
  for (auto [mx, my] : {std::pair{0.45f, 0.4f}, {0.82f, 0.55f}, {0.62f, 0.28f}}) {
    float d = Distance(x, y, mx, my);
    c = Mix(c, Rgb(200, 30, 25), Inside(std::abs(d - 0.018f) - 0.003f, 0.0015f) + Inside(d - 0.005f, 0.0015f));
  }
  return c;
}

Colour Mountains(float x, float y) {
  const float at[] = {0.0f, 0.4f, 0.7f};
  const Colour sky_colours[] = {Rgb(50, 90, 170), Rgb(140, 175, 215), Rgb(230, 225, 215)};
  Colour c = Gradient(at, sky_colours, y);
  c = c + Rgb(255, 220, 170) * Glow(x, y, 0.3f, 0.2f, 0.2f) * 0.35f;
  Colour haze = Rgb(200, 210, 225);
  // Ranges from far to near; each nearer one is darker and sharper.
  const struct {
    float base, height, scale;
    Colour rock;
    float mist;
    int seed;
  } ranges[] = {
      {0.50f, 0.30f, 2.2f, Rgb(125, 140, 175), 0.45f, 101},
      {0.63f, 0.30f, 3.0f, Rgb(85, 100, 135), 0.28f, 103},
      {0.78f, 0.26f, 3.8f, Rgb(70, 75, 80), 0.12f, 107},
      {0.95f, 0.22f, 5.5f, Rgb(35, 50, 35), 0.0f, 109},
  };
  for (const auto& r : ranges) {
    // A ridge value of 0.5 puts the first range's crest at 0.5 - 0.3 * 0.2 * 1.6 = 0.404. Higher
    // values raise the crest, since y grows downward.
    float ridge = r.base - r.height * (Ridge(x, r.scale, 6, r.seed) - 0.3f) * 1.6f;
    float cover = Inside(ridge - y, 0.002f);
    if (cover <= 0) continue;
    // Light from the left: slopes that face it are bright.
    float slope = (Ridge(x + 0.003f, r.scale, 6, r.seed) - Ridge(x - 0.003f, r.scale, 6, r.seed)) / 0.006f;
    float depth = Clamp01((y - ridge) / 0.2f);
    float texture = Fbm(x * 40, y * 40, 4, r.seed + 5);
    // Facets of rock: the slope of a rough surface, lit from the left; the
    // ridge's own slope shades only the rock just below the crest.
    float facet = (Fbm(x * 14 - 0.02f, y * 10, 5, r.seed + 9) - Fbm(x * 14 + 0.02f, y * 10, 5, r.seed + 9)) * 18;
    float near_crest = Clamp01(1 - (y - ridge) / 0.04f);
    // A positive slope climbs to the right and so faces the light. tanh holds its share within
    // 0.35 however steep the ridge is.
    float light = Clamp01(0.5f + std::tanh(slope * 0.3f) * 0.35f * near_crest + facet * 0.6f + (texture - 0.5f) * 0.3f);
    Colour rock = r.rock * (0.65f + 0.7f * light);
    // Snow on the high peaks of the far ranges.
    float snow = Smooth(0.02f, 0.0f, depth - 0.05f - texture * 0.15f) *
                 Smooth(r.base - r.height * 0.5f, r.base - r.height * 0.8f, ridge) * (r.mist > 0.1f ? 1.0f : 0.0f);
    // Snow is full from the crest down to a depth of 0.05 to 0.2, ragged by the texture, and needs
    // a high crest: the first range has none at ridge 0.35 and full snow at 0.26.
    rock = Mix(rock, Rgb(240, 245, 255) * (0.8f + 0.25f * Clamp01(0.5f + slope)), snow);
    // The exact comparison works because the table holds a literal 0 for the nearest range.
    if (r.mist == 0.0f) {
      // Pines on the nearest slope.
      float tree = Smooth(0.55f, 0.7f, Fbm(x * 120, y * 40, 3, 111));
      rock = Mix(rock, Rgb(15, 35, 20), tree * 0.8f);
    }
    rock = Mix(rock, haze, r.mist * (0.8f + 0.2f * (1 - depth)));
    c = Mix(c, rock, cover);
    // Mist that lies in the valley behind the next range.
    c = Mix(c, haze, Smooth(0.0f, 0.12f, y - r.base + 0.05f) * 0.35f * cover * (r.mist > 0 ? 1 : 0));
  }
  return c;
}

Colour Desert(float x, float y) {
  const float horizon = 0.55f;
  const float at[] = {0.0f, 0.35f, 0.55f};
  const Colour sky_colours[] = {Rgb(60, 110, 190), Rgb(160, 175, 190), Rgb(250, 215, 150)};
  Colour c = Gradient(at, sky_colours, y);
  c = c + Rgb(255, 230, 160) * Glow(x, y, 0.95f, 0.2f, 0.12f) * 0.8f;
  c = Mix(c, Rgb(255, 252, 235), Inside(Distance(x, y, 0.95f, 0.2f) - 0.04f, 0.004f));
  // Dunes: rows of swelling ridges, each lit on its left flank.
  for (int layer = 0; layer < 4; ++layer) {
    float base = horizon + layer * 0.12f;
    float phase = layer * 1.7f;
    float crest = base - 0.05f - 0.05f * std::sin(x * (4 + layer) + phase) -
                  0.03f * std::sin(x * (9 + 2 * layer) + phase * 2) -
                  0.02f * (Ridge(x, 3 + layer, 3, 121 + layer) - 0.5f);
    float cover = Inside(crest - y, 0.0015f);
    if (cover <= 0) continue;
    // The derivative of the two sines in crest with its sign turned, as y grows downward: positive
    // where the dune climbs to the right, which is its left flank. The small noise term is left
    // out.
    float slope = std::cos(x * (4 + layer) + phase) * (4 + layer) * 0.05f +
                  std::cos(x * (9 + 2 * layer) + phase * 2) * (9 + 2 * layer) * 0.03f;
    float light = Clamp01(0.55f + slope * 1.2f - (y - crest) * 1.5f);
    Colour sand = Mix(Rgb(150, 80, 50), Rgb(245, 190, 120), light);
    // Ripples blown into the sand.
    sand = sand * (0.94f + 0.06f * std::sin((y * 260 + std::sin(x * 20) * 3)));
    float distance_haze = (3 - layer) * 0.12f;
    c = Mix(c, Mix(sand, Rgb(245, 215, 165), distance_haze), cover);
  }
  // An oil derrick on the second dune.
  float dx = x - 0.75f, top = 0.50f, foot = 0.64f;
  float t = Clamp01((y - top) / (foot - top));
  float half = 0.006f + t * 0.03f;
  // Taking |dx| first draws both legs with one formula; half widens from 0.006 at the top to 0.036
  // at the foot.
  float legs = Inside(std::abs(std::abs(dx) - half) - 0.0018f, 0.0008f) * (y > top && y < foot ? 1 : 0);
  // The fraction repeats every 1/12 of height, so the cross-bars lie at y 0.542 and 0.625. The 100
  // keeps fmod's operand positive above the top and, being whole, does not shift the pattern.
  float braces = Inside(std::abs(std::fmod((y - top) * 12 + 100, 1.0f) - 0.5f) * 0.1f - 0.004f, 0.001f) *
                 (std::abs(dx) < half ? 1 : 0) * (y > top && y < foot ? 1 : 0);
  float cross =
      Inside(std::abs(std::abs(dx) - half * (1 - std::abs(std::fmod((y - top) * 12 + 100, 1.0f) * 2 - 1))) - 0.0012f,
             0.0008f) *
      (std::abs(dx) < half && y > top && y < foot ? 1 : 0);
  c = Mix(c, Rgb(40, 25, 25), std::max({legs, braces, cross}));
  return c;
}

Colour Sea(float x, float y) {
  const float horizon = 0.46f;
  const float at[] = {0.0f, 0.3f, 0.46f};
  const Colour sky_colours[] = {Rgb(45, 55, 70), Rgb(110, 120, 130), Rgb(180, 185, 180)};
  Colour c = Gradient(at, sky_colours, y);
  // Heavy clouds with a bright gap where the sun breaks through.
  float cloud = Fbm(x * 3, y * 5, 6, 131);
  c = Mix(c, Mix(Rgb(60, 65, 80), Rgb(150, 150, 160), Smooth(0.4f, 0.75f, Fbm(x * 6, y * 9, 4, 133))),
          Smooth(0.35f, 0.65f, cloud) * 0.85f);
  float gap = Glow(x, y, 0.45f, 0.2f, 0.1f);
  c = c + Rgb(255, 240, 200) * gap * 0.5f * (1 - Smooth(0.4f, 0.7f, cloud));
  // Rays falling from the gap onto the sea.
  float angle = std::atan2(x - 0.45f, y - 0.2f);
  // The noise depends on the angle alone, so its value holds along a whole line from the gap,
  // which makes a ray.
  float rays = Smooth(0.45f, 0.9f, Noise(angle * 7, 0.5f, 137)) * Smooth(0.2f, 0.3f, y) * Smooth(0.75f, 0.35f, y);
  c = c + Rgb(120, 115, 100) * rays * 0.25f * (1 - Smooth(0.45f, 0.75f, cloud));
  if (y > horizon) {
    float t = (y - horizon) / (1 - horizon);
    // Waves grow as they come near; foam lies on their crests.
    float scale = 1 / (0.02f + t * 0.9f);
    // scale falls from 50 at the horizon to about 1.09 at the bottom edge, so the noise varies
    // finely far away and stretches out near the viewer.
    float w = Fbm(x * 1.2f * scale, y * 5 * scale + x * 2, 5, 141);
    // Long swells under the chop.
    w = Clamp01(w * 0.75f + 0.25f * (0.5f + 0.5f * std::sin(y * scale * 18 + x * 5 + Noise(x * 4, y * 4, 143) * 4)));
    Colour water = Mix(Rgb(70, 95, 100), Rgb(15, 45, 55), Smooth(0.0f, 0.7f, t));
    water = water * (0.7f + 0.6f * w);
    water = water + Rgb(200, 190, 160) * gap * (1 - t) * Smooth(0.45f, 0.7f, w) * 0.6f;
    float foam = Smooth(0.68f, 0.8f, w) * Smooth(0.05f, 0.4f, t);
    // Assigns c instead of blending into it: below the horizon nothing of the sky painted before
    // remains.
    c = Mix(water, Rgb(215, 228, 228), foam * 0.6f);
  }
  // A warship on the horizon.
  float sx = x - 0.95f;
  // The second factor narrows the hull toward the water: at its lower edge only the middle at x
  // 0.955 is left, and about 0.013 higher the full width is reached.
  float hull = Box(x, y, 0.86f, horizon - 0.018f, 1.05f, horizon + 0.002f) *
               Inside(std::abs(sx - 0.005f) * 0.12f - (horizon + 0.002f - y) * 0.9f, 0.001f);
  float deck = std::max({Box(x, y, 0.92f, horizon - 0.034f, 0.98f, horizon - 0.018f),
                         Box(x, y, 0.945f, horizon - 0.055f, 0.952f, horizon - 0.034f),
                         Box(x, y, 0.9f, horizon - 0.024f, 0.92f, horizon - 0.018f),
                         Box(x, y, 0.985f, horizon - 0.025f, 1.01f, horizon - 0.018f),
                         Box(x, y, 0.958f, horizon - 0.046f, 0.966f, horizon - 0.034f)});
  c = Mix(c, Rgb(50, 55, 62), std::max(hull, deck));
  return c;
}

Colour Sunrise(float x, float y) {
  const float horizon = 0.62f;
  const float sun_x = 0.55f, sun_y = 0.60f;
  const float at[] = {0.0f, 0.3f, 0.5f, 0.62f};
  const Colour sky_colours[] = {Rgb(25, 35, 90), Rgb(120, 80, 140), Rgb(240, 130, 100), Rgb(255, 210, 120)};
  Colour c = Gradient(at, sky_colours, y);
  c = c + Rgb(255, 200, 120) * Glow(x, y, sun_x, sun_y, 0.15f) * 0.7f;
  // Rays fanning out from the sun.
  float angle = std::atan2(x - sun_x, sun_y - y);
  float rays = 0.5f + 0.5f * std::sin(angle * 22 + std::sin(angle * 5) * 2);
  c = c + Rgb(255, 190, 120) * rays * 0.12f * Smooth(0.9f, 0.1f, Distance(x, y, sun_x, sun_y)) * (y < horizon ? 1 : 0);
  // The disc reaches down to 0.67, but the first hills rise to 0.64 or higher and hide its lower
  // part.
  c = Mix(c, Rgb(255, 245, 200), Inside(Distance(x, y, sun_x, sun_y) - 0.07f, 0.004f));
  // Wisps of cloud lit pink from below.
  float cloud = Smooth(0.55f, 0.75f, Fbm(x * 2, y * 16, 5, 151)) * Smooth(0.58f, 0.2f, y);
  c = Mix(c, Mix(Rgb(110, 60, 110), Rgb(255, 170, 140), Smooth(0.15f, 0.5f, y)), cloud * 0.8f);
  // Rolling hills, misty far away and dark near.
  const struct {
    float base, height;
    Colour colour;
    int seed;
  } hills[] = {
      {0.64f, 0.10f, Rgb(170, 110, 120), 161},
      {0.70f, 0.10f, Rgb(110, 75, 95), 163},
      {0.78f, 0.09f, Rgb(60, 55, 60), 167},
  };
  for (const auto& h : hills) {
    float ridge = h.base - h.height * Ridge(x, 3.0f, 5, h.seed);
    float cover = Inside(ridge - y, 0.0015f);
    Colour hill = Mix(h.colour, h.colour * 0.7f, Clamp01((y - ridge) * 5));
    c = Mix(c, hill, cover);
    // Mist in the hollows.
    c = Mix(c, Rgb(240, 180, 150), Smooth(0.03f, 0.0f, y - h.base) * Smooth(-0.06f, 0.0f, y - h.base) * 0.25f);
  }
  // Fields in front, their furrows running toward the sun.
  if (y > 0.8f) {
    float t = (y - 0.8f) / 0.2f;
    // Points with the same (x - sun_x) / (y - 0.55) lie on a line through (sun_x, 0.55), so the
    // furrows all point there. y is above 0.8 here, which keeps the divisor at 0.25 or more.
    float furrow = 0.5f + 0.5f * std::sin((x - sun_x) / (y - 0.55f) * 60);
    Colour field = Mix(Rgb(60, 50, 30), Rgb(110, 85, 45), furrow * 0.6f + t * 0.2f);
    field = field + Rgb(90, 50, 20) * (1 - t) * 0.4f;
    c = Mix(c, field, Smooth(0.8f, 0.805f, y + 0.01f * Ridge(x, 6, 3, 171)));
  }
  return c;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its order matters: make_pictures.cpp picks each file's write options from the index, such
// as tiny for 1, 4 and 7.
const std::array<Scene, 8>& Scenes() {
  static const std::array<Scene, 8> scenes = {{
      {"PIC1.LBM", "a city at night", CityAtNight},
      {"PIC2.LBM", "a harbour at dusk", Harbour},
      {"PIC3.LBM", "the parliament", Parliament},
      {"PIC4.LBM", "an old map", Map},
      {"PIC5.LBM", "mountains", Mountains},
      {"PIC6.LBM", "the desert", Desert},
      {"PIC7.LBM", "the open sea", Sea},
      {"PIC8.LBM", "sunrise over the fields", Sunrise},
  }};
  return scenes;
}

}  // namespace scenery
