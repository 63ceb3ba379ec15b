// Mavo's dos prompt started for real, not recorded as the driver does elsewhere. Where the
// system has command.com (32-bit Windows; under Wine a stand-in that the test session puts
// in the system folder, MAVO_SYSTEM_HAS_COMMAND_COM) it starts that one, with no
// arguments, in the compiler's folder. Where there is none (64-bit Windows, plain Wine)
// the prompt reports 起動エラー, says to use Mavont.exe, and nothing starts.
#include "platform/platform.h"
#include "tests/support/win32/win32_testing.h"
#include "tests/scenarios/scenario.h"

namespace scenarios {
namespace {

TEST_F(Scenario, MavosDosPromptStartsTheSystemsCommandComInTheCompilersFolder) {
    platform::win32::testing::set_launch_observer(u"", nullptr);
    // ASCII: start_set_up writes mavo.ini as ASCII bytes.
    const Text bin = in(work(), u"compiler bin");
    d->make_folder(bin);
    d->install_compiler(in(bin, u"bcc32.exe"));
    start_set_up(in(bin, u"bcc32.exe"));
    d->choose_menu(u"compile", u"dos prompt");
#if MAVO_SYSTEM_HAS_COMMAND_COM
    // The stand-in records every start of its own into the driver's launch record.
    const auto launches = d->compiler_launches(1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, platform::command_interpreter(u"command.com"));
    EXPECT_TRUE(launches[0].arguments.empty());
    EXPECT_EQ(launches[0].folder, bin);
    EXPECT_TRUE(message_texts().empty());
#else
    EXPECT_EQ(message_texts(), std::vector<Text>{launch_error_because(
                                   u"この Windows には command.com がありません (64 ビット版の Windows にはありません)。"
                                   u"dos prompt には Mavont.exe を使ってください")});
    EXPECT_TRUE(d->compiler_launches(0).empty());
#endif
    EXPECT_TRUE(d->prompt_launches().empty());
    EXPECT_EQ(d->current_folder(), work());
}

}  // namespace
}  // namespace scenarios
