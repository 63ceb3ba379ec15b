// What the Qt backend's own tests share: readable texts, a fixture that leaves no window
// behind, and a picker dialog built as the program builds one.
#pragma once

#include "platform/platform.h"
#include "tests/support/qt/qt_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qt_tests {

using platform::Text;

// Readable failure output for UTF-16 texts.
inline std::string visible(const Text& text) {
    // Keeps printable ASCII as it is and writes every other UTF-16 unit as <XXXX>, for example
    // U+00A0 as "<00A0>", so breaks and invisible characters show in diffs.
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char hex[12];
            // The 12-byte buffer holds the longest output, "<FFFF>", plus its terminating NUL.
            std::snprintf(hex, sizeof hex, "<%04X>", unsigned(c));
            out += hex;
        }
    }
    return out;
}

// After each test, TearDown calls the backend's reset, so the next test starts without the
// previous test's windows or ended state.
class QtBackend : public ::testing::Test {
protected:
    void TearDown() override { platform::qt_testing::reset(); }

    platform::Window* window(platform::Frame frame = platform::Frame::sizable,
                             platform::WindowEvents events = {}) {
        // Form1 is the main window, designed at 7815 × 4995 twips.
        return platform::create_window({u"Form1", u"caption", {7815, 4995}, frame},
                                       std::move(events));
    }
};

// `record` makes each callback append its control's name only when a vector is given; with nullptr
// the callbacks do nothing. The controls are created in the order the tab test expects.
inline platform::Window* picker(std::vector<Text>* clicks = nullptr) {
    platform::Window* w = platform::create_window({u"Form2", u"file open", {4680, 3510}, platform::Frame::tool}, {});
    auto record = [clicks](Text what) {
        return [clicks, what] {
            if (clicks) clicks->push_back(what);
        };
    };
    platform::create_text_box(w, u"Text1", {120, 120, 4455, 270}, platform::TextBoxKind::single_line);
    platform::create_button(w, u"Command1", {2760, 480, 855, 255}, u"OK", record(u"Command1"));
    platform::create_button(w, u"Command2", {3720, 480, 855, 255}, u"cansel", record(u"Command2"));
    platform::create_drive_list(w, u"Drive1", {2760, 840, 1815, 300}, record(u"Drive1"));
    platform::create_folder_list(w, u"Dir1", {2760, 1200, 1815, 2190}, record(u"Dir1"), nullptr);
    platform::create_file_list(w, u"File1", {120, 480, 2535, 2970}, record(u"File1.click"),
                               record(u"File1.dblclick"));
    return w;
}

}  // namespace qt_tests
