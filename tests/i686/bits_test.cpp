// The i686 preset's tests run as 32-bit programs: pointers, size_t and long are 4 bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

TEST(Bits, ThisBuildIs32Bit) {
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(std::size_t), 4u);
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(SIZE_MAX, 0xFFFFFFFFu);
}
