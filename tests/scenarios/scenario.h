// The fixture every scenario starts from: a fresh driver and its world.
#pragma once

#include "platform/platform.h"
#include "tests/scenarios/driver.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace scenarios {

inline const Text main_caption = u"Borland C++ Compiler 5.5";
inline const Text setup_reminder = u"compiler setup をして下さい";
inline const Text setup_prompt = u"bcc32.exe の場所を指示して下さい";
inline const Text save_first = u"ソースファイルを保存してからコンパイルしてください";
inline const Text launch_error = u"起動エラー";
// A launch error: its own first line, then why on the next.
inline Text launch_error_because(const Text& why) { return launch_error + u"\n" + why; }
// The launch error of a compiler that is not where it was set up to be.
inline Text compiler_not_found(const Text& compiler) {
    return launch_error_because(u"「" + compiler + u"」が見つかりません。setup → compiler setup で指示し直してください");
}

class Scenario : public ::testing::Test {
protected:
    std::unique_ptr<Driver> d = make_driver();

    // `folder` and `name` joined by the host's separator.
    static Text in(const Text& folder, const Text& name) {
        const char16_t separator = platform::path_separator();
        return folder.back() == separator ? folder + name : folder + separator + name;
    }

    Text work() { return d->work_folder(); }

    // Starts with a compiler already set up, so that no reminder shows.
    void start_set_up(const Text& compiler = u"bcc32.exe") {
        d->write_file(in(work(), u"mavo.ini"), to_bytes(compiler) + "\r\n");
        d->start();
        ASSERT_TRUE(d->take_messages().empty());
    }

    // ASCII texts only: the bytes are the same in every code page.
    static std::string to_bytes(const Text& ascii) { return std::string(ascii.begin(), ascii.end()); }

    std::vector<Text> message_texts() {
        std::vector<Text> texts;
        for (const auto& message : d->take_messages()) {
            EXPECT_EQ(message.caption, u"MAVO");
            texts.push_back(message.text);
        }
        return texts;
    }

    bool is_open(const Text& window) {
        const auto open = d->open_windows();
        return std::find(open.begin(), open.end(), window) != open.end();
    }
};

}  // namespace scenarios
