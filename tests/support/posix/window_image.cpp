// window_image.h through Xlib: XGetImage of the window, its visible part with what its
// children drew.
#include "tests/support/posix/window_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>

namespace mavo_test {

// Reads a viewable window's pixels through a display connection of its own, opened on $DISPLAY and
// closed on every path, into a WindowImage; write_ppm then writes such an image as a binary PPM.
// Nothing comes back when the display cannot be opened, the window is not viewable, or the image
// cannot be taken.
std::optional<WindowImage> image_of_window(unsigned long id) {
    Display* display = ::XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<WindowImage> result;
    XWindowAttributes attributes{};
    if (::XGetWindowAttributes(display, id, &attributes) && attributes.map_state == IsViewable) {
        if (XImage* image = ::XGetImage(display, id, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap)) {
            WindowImage taken;
            taken.width = attributes.width;
            taken.height = attributes.height;
            taken.pixels.reserve(static_cast<std::size_t>(taken.width) * taken.height);
            for (int y = 0; y < taken.height; ++y)
                for (int x = 0; x < taken.width; ++x)
                    taken.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
            XDestroyImage(image);
            result = std::move(taken);
        }
    }
    ::XCloseDisplay(display);
    return result;
}

bool write_ppm(const WindowImage& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (std::uint32_t pixel : image.pixels) {
        // Each char keeps the low byte of its shift: 0x123456 becomes 0x12, 0x34, 0x56.
        const char rgb[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8), static_cast<char>(pixel)};
        out.write(rgb, 3);
    }
    // False when the file could not be opened or any write failed.
    return static_cast<bool>(out);
}

}  // namespace mavo_test
