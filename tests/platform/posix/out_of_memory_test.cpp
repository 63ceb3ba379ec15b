// A save that runs out of memory at any step leaves the old file as it was, or the new one
// whole, and nothing beside it. Its own program: it replaces the global operator new
// with one that fails at the n-th allocation.
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

#include "core/files.h"
#include "tests/support/posix/support.h"

namespace {

// Allocations still allowed before failing: 0 makes the next one throw, and -1 never fails.
// Starting from 2, the first two calls succeed (2 to 1, 1 to 0) and the third throws.
int allocations_left = -1;  // -1: no failing

void* allocate(std::size_t size) {
    if (allocations_left == 0) throw std::bad_alloc();
    if (allocations_left > 0) --allocations_left;
    // A zero size is passed to malloc as 1, so a zero-size new still gets a pointer. If malloc
    // itself fails, bad_alloc is thrown as well.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every global allocation in the program goes through the counter, gtest's own included. Every
// delete form uses free, to match malloc.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace mavo_test;

TEST(OutOfMemory, AtAnyStepOfASaveNothingIsLeftAndTheFileIsWhole) {
    TempFolder temp;
    const std::string cache = (temp / "cache").string();
    ScopedEnv cache_home("XDG_CACHE_HOME", cache.c_str());
    fs::create_directory(temp / "f");
    const auto file = temp / "f" / "a.cpp";
    const platform::Text name = text_of(file);
    // Both layouts are tested. With b.cpp hard-linked to the file, the save writes in place.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "written in place" : "written beside");
        bool finished = false;
        // n runs from 0 upward until a save completes, so each allocation of the save fails once,
        // with at most 400 tries.
        for (int n = 0; n < 400 && !finished; ++n) {
            write_bytes(file, "old\r\n");
            if (linked && !fs::exists(temp / "f" / "b.cpp")) fs::create_hard_link(file, temp / "f" / "b.cpp");
            // The limit is set right before the save and reset right after it, so the checks below
            // allocate freely.
            allocations_left = n;
            try {
                finished = core::save_file(name, "new\r\n") == platform::FileStatus::ok;
            } catch (const std::bad_alloc&) {
            }
            allocations_left = -1;
            const std::string now = read_bytes(file);
            ASSERT_TRUE(now == "old\r\n" || now == "new\r\n") << "after " << n << " allocations: " << now;
            std::vector<std::string> names;
            for (auto& entry : fs::directory_iterator(temp / "f")) names.push_back(entry.path().filename());
            std::sort(names.begin(), names.end());
            const std::vector<std::string> expected =
                linked ? std::vector<std::string>{"a.cpp", "b.cpp"} : std::vector<std::string>{"a.cpp"};
            ASSERT_EQ(names, expected) << "after " << n << " allocations";
            // The cache folder may exist after in-place saves, but no kept copy may remain in it.
            if (fs::exists(cache + "/mavo")) {
                ASSERT_TRUE(fs::is_empty(cache + "/mavo")) << "after " << n << " allocations";
            }
        }
        EXPECT_TRUE(finished) << "the save never went through";
    }
}

}  // namespace
