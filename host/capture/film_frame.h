// The films' pictures, for the native MP4 (x264) and the page's film (the
// browser's encoder) alike: each picture of the show in the DAC's colours as
// a 1600x1200 frame in BT.709 of the limited range at 4:2:0, each picture
// pixel an exact block of 5x6 film pixels (nearest-neighbour sampling, at
// 4:3), so that the ticker's scroll of one picture row is exactly six film
// rows, which the encoders find; and how the films code them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/screen.h"

namespace host {

// Five film columns and six film rows for each picture pixel: 320x200 at 4:3.
constexpr int kFilmWidth = 1600;
constexpr int kFilmHeight = 1200;
// The H.264 quantizer of the film, and of frames whose colours are fading:
// those change all over and last a moment, so they are coded three steps
// coarser.
constexpr int kFilmQuantizer = 25;
constexpr int kFilmFadeQuantizer = kFilmQuantizer + 3;
// Frames from one key frame to the next (5.5 s of the show).
constexpr size_t kFilmKeyFrames = 100;
// The flag of a 16x16 macroblock that stayed the same (x264's X264_MBINFO_CONSTANT).
constexpr uint8_t kMacroblockUnchanged = 1;

// One picture as the program left it: video memory and the DAC.
struct FilmPicture {
  std::array<uint8_t, pc::kScreenBytes> video;
  pc::Palette dac;
};

// Brings `frame` (the planes Y, Cb and Cr one after the other, colour at
// half the resolution in each direction), made from `before` (none: nothing
// made yet), up to date with `now`, converting only the pixels that
// changed; `unchanged` (if not null) gets kMacroblockUnchanged for each
// macroblock that stayed the same, 0 for the others.
void UpdateFilmFrame(const FilmPicture* before, const FilmPicture& now, std::vector<uint8_t>& frame,
                     uint8_t* unchanged);
inline void ToFilmFrame(const FilmPicture& picture, std::vector<uint8_t>& frame) {
  UpdateFilmFrame(nullptr, picture, frame, nullptr);
}

}  // namespace host
