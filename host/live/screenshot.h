// F12's screenshot: the frame on screen as a 320×200 indexed PNG in its own
// 256 colours, under a name made of the date and time.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "pc/screen.h"

namespace host {

// "intro-YYYYMMDD-HHMMSS.png" for the local time `when`.
std::string ScreenshotName(std::time_t when);

// Writes the picture to `path`, never over an existing file. Returns false
// with the reason.
bool SaveScreenshot(const std::string& path, std::span<const uint8_t> video, const std::array<uint8_t, 768>& dac,
                    std::string& error);

}  // namespace host
