// The clipboard commands on the SDL backend over a real X server: a text the
// command sets is on the X clipboard as SDL reads it back, and what SDL put
// there is what the command reads, cut and without tabs or line ends; with
// nothing there the command fails and leaves its element.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"
#include "script/commands/text_io_commands.h"
#include "tests/support/decoded_args.h"
#include "tests/support/test_variables.h"

namespace clipboard_window_test {

enum : uint32_t { V_TEXT = kFirstScriptVariable };

class ClipboardWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (PlatInitWith(PlatSdlBackend()) < 0)
            GTEST_SKIP() << "no X server can be reached: " << SDL_GetError();
        // The X clipboard belongs to a window.
        PlatWindowDesc d{};
        d.index = 0;
        d.title = "clipboard";
        d.clientWidth = 64;
        d.clientHeight = 48;
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        DeclareTestVariables({VAR_TEXT});
    }
    void TearDown() override
    {
        FreeVariables();
        FreeArgDecoder();
        PlatShutdown();
    }

    // What SDL reads from the X clipboard, or sets there.
    static std::string SdlText()
    {
        std::string out;
        SdlOnMain([&] {
            char *t = SDL_GetClipboardText();
            out = t ? t : "";
            SDL_free(t);
        });
        return out;
    }
    static void SetSdlText(const std::string &utf8)
    {
        SdlOnMain([&] { SDL_SetClipboardText(utf8.c_str()); });
    }
    // The command that reads the clipboard into V_TEXT; its return.
    static int Get()
    {
        ArgsBuilder().Ref(0, V_TEXT, 0);
        return ClipboardGetFromArgs();
    }
};

TEST_F(ClipboardWindowTest, TextCrossesTheXClipboardInCodePage932)
{
    // "かな" in code page 932, set by the command.
    ArgsBuilder().Int(0, 1).Text(1, "\x82\xA9\x82\xC8");
    ASSERT_EQ(ClipboardSetFromArgs(), 0);
    EXPECT_EQ(SdlText(), "\xE3\x81\x8B\xE3\x81\xAA");
    ASSERT_EQ(Get(), 0);
    EXPECT_STREQ(GetStringVarElement(V_TEXT, 0), "\x82\xA9\x82\xC8");

    // 2,000 bytes with tabs and line ends put there by another hand: the
    // first 1,024 bytes, without the tabs and line ends among them.
    std::string big, kept;
    for (int i = 0; i < 500; i++)
        big += "ab\t\n";
    for (int i = 0; i < 256; i++)
        kept += "ab";
    SetSdlText(big);
    ASSERT_EQ(Get(), 0);
    EXPECT_EQ(std::string(GetStringVarElement(V_TEXT, 0)), kept);

    // Nothing there: -1, the element kept.
    SetSdlText("");
    SetStringVarElement(V_TEXT, 0, "kept");
    EXPECT_EQ(Get(), -1);
    EXPECT_STREQ(GetStringVarElement(V_TEXT, 0), "kept");
}

}  // namespace clipboard_window_test
