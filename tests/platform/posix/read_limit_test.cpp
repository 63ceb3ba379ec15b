// The open size limit on real files: refused past it before anything is read, taken at it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/source_file.h"
#include "platform/platform.h"

namespace {

using platform::FileStatus;

class ReadLimit : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("mavo-read-limit-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A file of `size` bytes that takes no room: only its length is set.
    platform::Text sparse(const char* name, unsigned long long size) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        const std::string text = path.string();
        return platform::Text(text.begin(), text.end());
    }

    std::filesystem::path folder;
};

TEST_F(ReadLimit, AFileIsTakenAtTheLimitAndRefusedOneByteOver) {
    const platform::FileRead at = platform::read_file(sparse("at.cpp", core::largest_source), core::largest_source);
    EXPECT_EQ(at.status, FileStatus::ok);
    EXPECT_EQ(at.bytes.size(), core::largest_source);
    const platform::FileRead over =
        platform::read_file(sparse("over.cpp", core::largest_source + 1), core::largest_source);
    EXPECT_EQ(over.status, FileStatus::too_large);
    EXPECT_EQ(over.bytes.size(), 0u);
    // Any limit the caller gives, to the byte.
    const platform::Text ten = sparse("ten.cpp", 10);
    EXPECT_EQ(platform::read_file(ten, 10).status, FileStatus::ok);
    EXPECT_EQ(platform::read_file(ten, 9).status, FileStatus::too_large);
}

}  // namespace
