// The fixture of the Win32 backend's tests: each test in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/win32/support.h"

namespace win32_tests {

// Each test in a fresh folder under C:\, which is also the working folder.
class Win32 : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        base = fresh_folder(u"win32");
        ASSERT_TRUE(platform::set_current_folder(base));
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_);
        remove_tree(base);
    }
    Text at(const Text& name) const { return join(base, name); }

    Text base;

private:
    wchar_t previous_[MAX_PATH] = {};
};

}  // namespace win32_tests
