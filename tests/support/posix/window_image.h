// A window's pixels as the X server has them, for tests that look at what a real program
// drew (the compile window's terminal).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mavo_test {

struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The window `id` (as xdotool names it) on $DISPLAY; nothing when it cannot be read.
std::optional<WindowImage> image_of_window(unsigned long id);

// Writes `image` as a binary PPM, for a person to look at.
bool write_ppm(const WindowImage& image, const std::string& path);

}  // namespace mavo_test
