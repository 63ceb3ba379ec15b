// The save's plan, once in the core, over the in-memory host's steps: beside or in place,
// and whatever step fails, the old file whole, nothing of the save's left behind. Each test
// names the invariants of core/save.cpp it holds; 6 (a temp no one else can read or guess)
// needs a second user and is held by tests/platform/posix/save_safety_test.cpp.
#include "core/files.h"
#include "tests/support/fake/fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using fake::Step;
using platform::FileStatus;
using platform::Text;

const Text file = u"C:\\work\\a.cpp";

class Save : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        fake::make_folder(u"C:\\work");
    }
};

struct Way {
    const char* name;
    std::function<void()> arrange;  // with the old file in place
    std::vector<Step> expected;     // the steps of a save that goes through
};

const Way ways[] = {
    {"Beside",
     [] {},
     {Step::save_target, Step::create_beside, Step::write_at, Step::flush_file, Step::give_identity,
      Step::close_file, Step::put_in_place}},
    {"InPlaceForAFileWithOtherNames",
     [] { fake::set_links(file, 2); },
     {Step::save_target, Step::open_in_place, Step::read_whole, Step::create_private, Step::write_at,
      Step::flush_file, Step::close_file, Step::write_at, Step::write_at, Step::set_file_length, Step::flush_file,
      Step::close_file}},
    {"InPlaceForAnotherOwnersFile", [] { fake::give_to_another_owner(file); }, {}},
    {"InPlaceWhereTheFolderTakesNoNewFile",
     [] { fake::refuse_new_files(u"C:\\work"); },
     {Step::save_target, Step::create_beside, Step::open_in_place, Step::read_whole, Step::create_private,
      Step::write_at, Step::flush_file, Step::close_file, Step::write_at, Step::write_at, Step::set_file_length,
      Step::flush_file, Step::close_file}},
};

class Ways : public Save, public ::testing::WithParamInterface<Way> {};

// Invariants 1, 2, 3 and 4 (core/save.cpp): the text's rights and owner come only once it
// is whole, and the old file's place is taken last; written in place, the old bytes are
// kept before one changes, and what grows the file is written before the old is touched.
TEST_P(Ways, TakeTheirStepsInOrder) {
    fake::put_file(file, "old\r\n");
    GetParam().arrange();
    const std::size_t before = fake::steps_taken().size();
    EXPECT_EQ(core::save_file(file, "new text\r\n"), FileStatus::ok);
    EXPECT_EQ(fake::file_bytes(file), "new text\r\n");
    EXPECT_EQ(fake::every_file_in(u"C:\\work"), std::vector<Text>{u"a.cpp"});
    EXPECT_TRUE(fake::kept_copies().empty());
    if (GetParam().expected.empty()) return;
    const std::vector<Step> taken = fake::steps_taken();
    EXPECT_EQ(std::vector<Step>(taken.begin() + static_cast<std::ptrdiff_t>(before), taken.end()),
              GetParam().expected);
}

// Invariants 1, 2 and 7: whichever step of the save fails, at whichever call, the file holds
// its old bytes or the new ones, nothing is left beside it, and the old bytes are whole
// somewhere: in the file,
// or (where the file's last write failed only as it closed, so that what reached it is not
// known) in the one copy kept in the user's cache folder.
TEST_P(Ways, FailingAtAnyStepLeavesTheOldBytesWholeAndNothingBeside) {
    const Step steps[] = {Step::save_target,     Step::create_beside, Step::write_at,     Step::flush_file,
                          Step::set_file_length, Step::read_whole,    Step::give_identity, Step::close_file,
                          Step::put_in_place,    Step::open_in_place, Step::create_private};
    for (const Step step : steps) {
        for (int call = 1; call <= 4; ++call) {
            SetUp();
            fake::put_file(file, "old\r\n");
            GetParam().arrange();
            fake::fail_step(step, call);
            const FileStatus status = core::save_file(file, "new text\r\n");
            const std::string now = *fake::file_bytes(file);
            SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << ", call " << call);
            EXPECT_TRUE(now == "old\r\n" || now == "new text\r\n") << now;
            EXPECT_EQ(fake::every_file_in(u"C:\\work"), std::vector<Text>{u"a.cpp"});
            const std::vector<Text> kept = fake::kept_copies();
            if (status == FileStatus::ok) {
                EXPECT_EQ(now, "new text\r\n");
                EXPECT_TRUE(kept.empty());
            } else if (!kept.empty()) {
                ASSERT_EQ(kept.size(), 1u);
                EXPECT_EQ(fake::file_bytes(u"C:\\Users\\me\\AppData\\Local\\Mavo\\" + kept[0]), "old\r\n");
            } else {
                EXPECT_EQ(now, "old\r\n");
            }
        }
    }
}

// Invariant 8: a save that fails says why its failing step failed, and no older failure:
// the user is told what went wrong this time.
TEST_P(Ways, AFailedSaveTellsWhyTheStepThatFailedFailed) {
    const Step steps[] = {Step::save_target,     Step::create_beside, Step::write_at,     Step::flush_file,
                          Step::set_file_length, Step::read_whole,    Step::give_identity, Step::close_file,
                          Step::put_in_place,    Step::open_in_place, Step::create_private};
    int failed = 0;
    for (const Step step : steps) {
        for (int call = 1; call <= 4; ++call) {
            SetUp();
            fake::put_file(file, "old\r\n");
            GetParam().arrange();
            ASSERT_FALSE(platform::set_current_folder(u"C:\\nowhere"));  // an older failure
            fake::fail_step(step, call, {platform::Reason::in_use, 4242});
            platform::Failure why;
            if (core::save_file(file, "new text\r\n", &why) == FileStatus::ok) continue;
            ++failed;
            SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << ", call " << call);
            EXPECT_EQ(why.reason, platform::Reason::in_use);
            EXPECT_EQ(why.error, 4242);
        }
    }
    EXPECT_GT(failed, 0);  // some do fail: the test looks at something
}

INSTANTIATE_TEST_SUITE_P(Save, Ways, ::testing::ValuesIn(ways), [](const auto& info) { return info.param.name; });

// Invariants 2 and 7: in place, a write that fails after it began puts back what it
// overwrote: the old file, whole, at its old length, and the copy is no longer needed.
TEST_F(Save, InPlaceAWriteThatFailsPartWayPutsTheOldBytesBack) {
    fake::put_file(file, "the old text, longer\r\n");
    fake::set_links(file, 2);
    fake::fail_step(Step::write_at, 3);  // the kept copy, the part past the old end, then the head
    EXPECT_EQ(core::save_file(file, "the new text, longer still\r\n"), FileStatus::cannot_write);
    EXPECT_EQ(fake::file_bytes(file), "the old text, longer\r\n");
    EXPECT_TRUE(fake::kept_copies().empty());
}

// Invariant 2: where even that fails, the copy in the user's cache folder keeps the old
// bytes.
TEST_F(Save, InPlaceAFailureThatCannotBePutRightLeavesTheKeptCopy) {
    fake::put_file(file, "old\r\n");
    fake::set_links(file, 2);
    fake::fail_write_part_way(file);
    EXPECT_EQ(core::save_file(file, "new text\r\n"), FileStatus::cannot_write);
    const std::vector<Text> kept = fake::kept_copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], u"a.cpp.1.old");
    EXPECT_EQ(fake::file_bytes(u"C:\\Users\\me\\AppData\\Local\\Mavo\\a.cpp.1.old"), "old\r\n");
    // A second such save keeps its own copy beside the first.
    EXPECT_EQ(core::save_file(file, "newer\r\n"), FileStatus::cannot_write);
    EXPECT_EQ(fake::kept_copies().size(), 2u);
}

// Invariants 1 and 7: a new file is made beside its folder's other files, or not at all
// where the folder takes none.
TEST_F(Save, ANewFileIsMadeWholeOrNotAtAll) {
    EXPECT_EQ(core::save_file(u"C:\\work\\new.cpp", "x\r\n"), FileStatus::ok);
    EXPECT_EQ(fake::file_bytes(u"C:\\work\\new.cpp"), "x\r\n");
    fake::refuse_new_files(u"C:\\work");
    EXPECT_EQ(core::save_file(u"C:\\work\\other.cpp", "x\r\n"), FileStatus::cannot_write);
    EXPECT_EQ(fake::every_file_in(u"C:\\work"), std::vector<Text>{u"new.cpp"});
}

// Invariant 5: the file the save began with is the file it replaces: one that took its
// place meanwhile is not written over.
TEST_F(Save, AFileThatTookTheTargetsPlaceMeanwhileIsNotReplaced) {
    fake::put_file(file, "old\r\n");
    const std::optional<platform::SaveTarget> target = platform::save_target(file);
    ASSERT_TRUE(target);
    fake::remove_file(file);
    fake::put_file(file, "someone else's\r\n");
    platform::OpenTemp temp;
    ASSERT_EQ(platform::create_beside(*target, true, temp), platform::Made::made);
    ASSERT_TRUE(platform::write_at(*temp.file, 0, "new\r\n"));
    std::optional<platform::ClosedTemp> closed = platform::close_temp(std::move(temp));
    ASSERT_TRUE(closed);
    EXPECT_EQ(platform::put_in_place(*closed, *target), platform::Placed::failed);
    EXPECT_EQ(fake::file_bytes(file), "someone else's\r\n");
}

}  // namespace
