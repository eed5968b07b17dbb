// The commands that reach the desktop outside the picture: the mouse cursor,
// the tray icon with its menu, and the input box, on the headless backend.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cursor_command.h"
#include "app/input_box.h"
#include "app/menu_commands.h"
#include "app/menus.h"
#include "app/tray_icon.h"
#include "core/error_codes.h"
#include "core/object_tree.h"
#include "graphics/layer_object.h"
#include "tests/support/decoded_args.h"
#include "tests/support/error_capture.h"
#include "tests/support/test_variables.h"
#include "tests/unit/app/window_test_fixture.h"

namespace desktop_commands_test {

// Gives each test a shown 320 x 240 window 0, an empty layer tree, a menu tree whose root object
// M0 is also the menu context, and captured errors. TearDown resets the tray, cursor and menu
// state before it frees the trees, then frees the layers' pixels and payloads.
struct DesktopTest : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        // From here on, errors are recorded in gCapturedErrors as codes and message-box texts,
        // which the tests compare.
        CaptureErrors();
        // The roots and context buffers are zero-filled, so both trees start with no children and
        // both contexts start as empty strings.
        gLayerRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
        gLayerContext = (char *)std::calloc(kContextPathSize, 1);
        gMenuRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
        gMenuContext = (char *)std::calloc(kContextPathSize, 1);
        std::strcpy(gMenuContext, "M0");
        // Either call returning null fails the setup, so every test starts with the M0 menu object
        // in place.
        ASSERT_NE(CreateMenuObject(CreateObjectByPath(gMenuRoot, "M0", 1, 0), "M0"), nullptr);
        // MakeWindow answers 1 when the window was made.
        ASSERT_EQ(MakeWindow(0, 320, 240), 1);
        PlatWindowShow(0, PLAT_SHOW_NORMAL);
        // Lets the headless backend handle the show before any test reads the window's state.
        Pump();
    }
    void TearDown() override
    {
        // Tray, cursor and menu state are reset before their trees are freed below.
        ResetTrayState();
        ResetLayerCursor();
        ResetMenuState();
        DeleteMenuChildren(gMenuRoot);
        FreeObjectNode(gMenuRoot);
        // next is read before the node is freed. A layer made with pixels 0 has null pixels, and
        // free of null does nothing.
        for (ObjectNode *n = gLayerRoot->firstChild; n;) {
            ObjectNode *next = n->nextSibling;
            std::free(((LayerObject *)n->payload)->pixels);
            std::free(n->payload);
            FreeObjectNode(n);
            n = next;
        }
        FreeObjectNode(gLayerRoot);
        std::free(gLayerContext);
        std::free(gMenuContext);
        // The globals are nulled so that nothing later reaches the freed trees.
        gLayerRoot = gMenuRoot = nullptr;
        gLayerContext = gMenuContext = nullptr;
        // Clears any popup request left by a tray click.
        gPopupMenuRequest = PopupMenuRequest{};
        FreeVariables();
        FreeArgDecoder();
        ResetErrorState();
        WindowFixture::TearDown();
    }

    // A layer of w x h pixels, each pixel's bytes 1, 2, 3, 255 (null pixels
    // when `pixels` is 0).
    static LayerObject *Layer(const char *name, int w, int h, int pixels = 1)
    {
        ObjectNode *n = CreateObjectByPath(gLayerRoot, name, 0, 1);
        LayerObject *l = (LayerObject *)std::calloc(1, sizeof(LayerObject));
        l->width = l->bufferWidth = w;
        l->height = l->bufferHeight = h;
        if (pixels) {
            // The cast makes the product size_t. A 4 x 3 layer gets 48 bytes, and byte 2 is 3,
            // which is the value the layer-cursor test reads back.
            l->pixels = (uint8_t *)std::malloc((size_t)w * h * 4);
            for (int i = 0; i < w * h; i++) {
                l->pixels[i * 4] = 1;
                l->pixels[i * 4 + 1] = 2;
                l->pixels[i * 4 + 2] = 3;
                l->pixels[i * 4 + 3] = 255;
            }
        }
        // The node owns the layer from here, and TearDown frees both.
        n->payload = l;
        return l;
    }

    // Returns a copy of window 0's headless state, so it has to be called again after each change.
    static HeadlessWindow Window0()
    {
        HeadlessWindow w;
        PlatHeadlessGetWindow(0, &w);
        return w;
    }

    // Client coordinates become screen ones by adding the client area's origin taken from the
    // window info.
    static void CursorAtClient(int x, int y)
    {
        PlatWindowInfo info;
        PlatWindowGetInfo(0, &info);
        PlatHeadlessSetCursorScreen(info.client.x + x, info.client.y + y);
    }
};

// ---- The cursor -----------------------------------------------------------------------

TEST_F(DesktopTest, AutoHideAfterHiddenShowsAtOnceThenHidesAfterTheDelay)
{
    CursorAtClient(10, 10);
    // Argument 0 picks the mode. Mode 0 hides the cursor and turns auto-hide off.
    ArgsBuilder().Int(0, 0);
    ASSERT_EQ(MouseCursorFromArgs(), 0);
    Frame();
    EXPECT_EQ(PlatHeadlessCursorShown(), 0);
    EXPECT_EQ(gCursorAutoHide.enabled, 0);

    ArgsBuilder().Int(0, 1);
    ASSERT_EQ(MouseCursorFromArgs(), 0);
    Frame();
    EXPECT_EQ(PlatHeadlessCursorShown(), 1);
    PlatHeadlessSetKey(0x41, 1);  // the timer runs from the next input
    Frame();
    ASSERT_EQ(gWindows[0]->cursorHideRunning, 1);
    // After 2500 ms the cursor still shows, and 1 ms more hides it, so hiding needs more than 2500
    // ms since the input.
    PlatClockAdvance(2500);
    Frame();
    EXPECT_EQ(PlatHeadlessCursorShown(), 1);
    PlatClockAdvance(1);
    Frame();
    EXPECT_EQ(PlatHeadlessCursorShown(), 0);

    // Mode 2: shown for good.
    ArgsBuilder().Int(0, 2);
    ASSERT_EQ(MouseCursorFromArgs(), 0);
    Frame();
    EXPECT_EQ(PlatHeadlessCursorShown(), 1);
    EXPECT_EQ(gCursorAutoHide.enabled, 0);
    // Releases the key so that no later test sees it held.
    PlatHeadlessSetKey(0x41, 0);
}

TEST_F(DesktopTest, MovingOneAxisKeepsTheOther)
{
    CursorAtClient(30, 40);
    // Script coordinates are offset by gClientOffset. Argument 5 = 100 puts the cursor at client x
    // 105, y keeps its 40, and mouseX keeps the script's 100. The second call moves it to (10 + 5,
    // 20 + 7) = (15, 27).
    gClientOffset = {5, 7};
    ArgsBuilder().Int(5, 100);
    ASSERT_EQ(MouseCursorFromArgs(), 0);
    int x, y;
    PlatCursorClientPos(0, &x, &y);
    EXPECT_EQ(x, 105);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(gWindows[0]->mouseX, 100);
    ArgsBuilder().Int(5, 10).Int(6, 20);
    ASSERT_EQ(MouseCursorFromArgs(), 0);
    PlatCursorClientPos(0, &x, &y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 27);
    // The offset is a global, so it is put back.
    gClientOffset = {0, 0};
}

// Argument 7 picks a system shape. Value 14 falls back to the arrow, and 2^32 + 2 acts as 2
// because only its low 32 bits count.
TEST_F(DesktopTest, SystemShapes)
{
    struct Case {
        int64_t value;
        int shape;
    } cases[] = {{0, kCursorArrow},
                 {1, kCursorIBeam},
                 {4, kCursorUpArrow},
                 {11, kCursorHand},
                 {13, kCursorHelp},
                 {14, kCursorArrow},
                 {((int64_t)1 << 32) + 2, kCursorWait}};  // the low 32 bits
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ArgsBuilder().Int(7, c.value);
        ASSERT_EQ(MouseCursorFromArgs(), 0);
        EXPECT_EQ(Window0().cursorShape, c.shape);
    }
}

TEST_F(DesktopTest, LayerCursorsAndOnesThatCannotBeMade)
{
    Layer("pointer", 4, 3);
    Layer("empty", 8, 8, 0);
    // Argument 10 names the layer. Argument 8 packs the hot spot: 0x10002 gives x = 0x0002 = 2
    // from the low 16 bits and y = 0x0001 = 1 from the high ones. The cursorPicture then has 4 * 3
    // * 4 = 48 bytes.
    ArgsBuilder().Text(10, "pointer").Int(8, 0x10002).Int(9, 1).Int(7, 3);
    ASSERT_EQ(MouseCursorFromArgs(), 0);
    HeadlessWindow w = Window0();
    EXPECT_EQ(w.cursorShape, -2);  // the layer wins over the shape
    EXPECT_EQ(w.cursorPicture.size(), 4u * 3 * 4);
    EXPECT_EQ(w.cursorPicture[2], 3);
    EXPECT_EQ(w.cursorHotX, 2);  // the low 16 bits
    EXPECT_EQ(w.cursorHotY, 1);
    ASSERT_NE(gCustomCursor, nullptr);

    // A layer without pixels makes no cursor; the old one is gone, so the
    // arrow shows instead of it.
    ArgsBuilder().Text(10, "empty");
    ASSERT_EQ(MouseCursorFromArgs(), 0);
    EXPECT_EQ(gCustomCursor, nullptr);
    EXPECT_EQ(Window0().cursorShape, kCursorArrow);

    // No such layer: nothing changes; a bad name is a resolver error.
    ArgsBuilder().Text(10, "missing");
    EXPECT_EQ(MouseCursorFromArgs(), 0);
    // A space in the path makes the resolver fail with a code but no message box.
    ArgsBuilder().Text(10, "x/a b");
    EXPECT_EQ(MouseCursorFromArgs(), -1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrObjectPathSpace});
    EXPECT_TRUE(gCapturedErrors.boxes.empty());
}

// ---- The tray icon ---------------------------------------------------------------------

TEST_F(DesktopTest, TrayIconFromLayersAndTheProgramIcon)
{
    Layer("big", 32, 32);
    Layer("small", 16, 16);
    // Argument 0 = 1 shows the tray icon, argument 1 is the tip and argument 2 names the icon
    // layer. A 32 x 32 layer gives one error box, yet the icon is still shown, with the program's
    // own icon.
    ArgsBuilder().Int(0, 1).Text(1, "tip one").Text(2, "big");
    ASSERT_EQ(TrayIconFromArgs(), 0);
    // "ICON ERR.\r\nレイヤサイズが 16x16 ではありません。"
    ASSERT_EQ(gCapturedErrors.boxes.size(), 1u);
    EXPECT_EQ(gCapturedErrors.boxes[0],
              "ICON ERR.\r\n\x83\x8C\x83"
              "C\x83\x84\x83T\x83"
              "C\x83Y\x82\xAA 16x16 \x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
              "B");
    HeadlessTray tray;
    PlatHeadlessGetTray(&tray);
    EXPECT_EQ(tray.shown, 1);
    EXPECT_EQ(tray.programIcon, 1);
    EXPECT_EQ(tray.tip, "tip one");
    EXPECT_EQ(tray.iconId, 123u);
    EXPECT_EQ(tray.adds, 1);

    // A second mode 1 changes the icon in place; the tip stays when not given.
    ArgsBuilder().Int(0, 1).Text(2, "small");
    // The 16 x 16 layer is taken: 16 * 16 * 4 = 1024 bytes, with byte 1 equal to 2 as Layer fills
    // it.
    ASSERT_EQ(TrayIconFromArgs(), 0);
    PlatHeadlessGetTray(&tray);
    EXPECT_EQ(tray.adds, 1);
    EXPECT_EQ(tray.modifies, 1);
    EXPECT_EQ(tray.programIcon, 0);
    ASSERT_EQ(tray.icon.size(), 16u * 16 * 4);
    EXPECT_EQ(tray.icon[1], 2);
    EXPECT_EQ(tray.tip, "tip one");

    // A missing layer ends the command before anything changes.
    ArgsBuilder().Int(0, 0).Text(2, "missing");
    // Mode 0 would hide the icon, but the missing layer stops the call first.
    ASSERT_EQ(TrayIconFromArgs(), 0);
    PlatHeadlessGetTray(&tray);
    EXPECT_EQ(tray.shown, 1);

    ArgsBuilder().Int(0, 0);
    ASSERT_EQ(TrayIconFromArgs(), 0);
    PlatHeadlessGetTray(&tray);
    EXPECT_EQ(tray.shown, 0);
    EXPECT_EQ(gTrayIcon, nullptr);
    // A second hide still leaves one box, so it reported nothing.
    ArgsBuilder().Int(0, 0);  // nothing shown: nothing to do
    ASSERT_EQ(TrayIconFromArgs(), 0);
    EXPECT_EQ(gCapturedErrors.boxes.size(), 1u);
}

TEST_F(DesktopTest, TrayTipIsCutAtACharacterBoundary)
{
    std::string tip(62, 't');
    // The 't' bytes fill bytes 0 to 61, and the double-byte character takes bytes 62 and 63. Both
    // bytes are dropped rather than keeping a lone lead byte, which leaves 62 bytes in the stored
    // tip too.
    tip += "\x82\xA0";  // a double-byte character across byte 63
    ArgsBuilder().Int(0, 1).Text(1, tip.c_str());
    ASSERT_EQ(TrayIconFromArgs(), 0);
    HeadlessTray tray;
    PlatHeadlessGetTray(&tray);
    EXPECT_EQ(tray.tip, std::string(62, 't'));
    EXPECT_STREQ(gTrayIconData.tip, std::string(62, 't').c_str());
}

TEST_F(DesktopTest, RightClickOnTheTrayOpensItsMenuAndTheChoiceReachesTheScripts)
{
    ArgsBuilder().Text(0, "tray/").Text(1, "T").Int(2, 1);
    ASSERT_EQ(MenuNodeFromArgs(), 0);
    // Argument 6 gives the item id 0x10021, shown in decimal as 65536 + 33 = 65569. Argument 3 of
    // the tray command names the "tray" menu.
    ArgsBuilder().Text(0, "tray/open").Text(1, "Open").Int(2, 1).Int(6, 0x10021);
    ASSERT_EQ(MenuNodeFromArgs(), 0);
    ArgsBuilder().Int(0, 1).Text(3, "tray");
    ASSERT_EQ(TrayIconFromArgs(), 0);
    HeadlessTray tray;
    PlatHeadlessGetTray(&tray);
    EXPECT_EQ(PlatHeadlessMenuText(tray.menu), "Open #65569\n");

    ASSERT_EQ(PlatHeadlessTrayClick(PLAT_MSG_RBUTTONUP), 0);
    Pump();
    ASSERT_EQ(gPopupMenuRequest.menuSet, 2);
    // The queued answer is the item RunPopupMenu returns, and it is then posted to window 0 as a
    // command.
    PlatHeadlessQueueAnswer(0x10021);
    int id = RunPopupMenu(gPopupMenuRequest.menuSet, gPopupMenuRequest.x, gPopupMenuRequest.y);
    PlatPostMessage(0, PLAT_MSG_COMMAND, (uint32_t)id, 0);
    Pump();
    // The scripts see 0x21, the low 16 bits of 0x10021.
    EXPECT_EQ(gWindowEvents.lastCommandId, 0x21u);
}

// ---- The input box ----------------------------------------------------------------------

TEST_F(DesktopTest, MessageBoxButtonsAndResultCodes)
{
    // Variable 1000 is an integer, 1001 a double and 1002 a text.
    DeclareTestVariables({VAR_INT, VAR_DOUBLE, VAR_TEXT});
    struct Case {
        std::vector<int> ids;
        int answer;
        uint32_t type;
        int64_t code;
    } cases[] = {
        {{}, PLAT_IDOK, PLAT_MB_OK, 1},
        {{13}, PLAT_IDCANCEL, PLAT_MB_OKCANCEL, 2},
        {{13, 15}, PLAT_IDNO, PLAT_MB_YESNOCANCEL, 2},
        {{14}, PLAT_IDYES, PLAT_MB_YESNO, 1},
        {{13, 14, 15}, PLAT_IDCANCEL, PLAT_MB_YESNOCANCEL, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // Seeding -9 shows that each case stores a new code.
        SetNumberVarElement(1000, 0, -9);
        ArgsBuilder a;
        // Argument 11 refers to the variable for the code, and 19 = 2 adds the question icon. The
        // ids 13, 14 and 15 choose the buttons: none gives OK, 13 gives OK/Cancel, 14 gives
        // Yes/No, and 13 with 15 gives Yes/No/Cancel. Cancel yields 2 with OK/Cancel but 3 with
        // Yes/No/Cancel.
        a.Text(0, "cap").Text(1, "question").Ref(11, 1000, 0).Int(19, 2);
        for (int id : c.ids)
            a.Int(id, 1);
        PlatHeadlessQueueAnswer(c.answer);
        ASSERT_EQ(InputBoxFromArgs(), 0);
        EXPECT_EQ(GetIntVarElement(1000, 0), c.code);
        HeadlessBox b;
        ASSERT_EQ(PlatHeadlessGetBox(PlatHeadlessBoxCount() - 1, &b), 0);
        EXPECT_EQ(b.type, c.type | PLAT_MB_ICONQUESTION);
        EXPECT_EQ(b.caption, "cap");
    }
    // A double takes the code as a double; a text is error 101140.
    ArgsBuilder().Ref(11, 1001, 0);
    // No answer is queued here, and the code stored is 1.0.
    ASSERT_EQ(InputBoxFromArgs(), 0);
    EXPECT_EQ(GetDoubleVarElement(1001, 0), 1.0);
    ArgsBuilder().Ref(11, 1002, 0);
    EXPECT_EQ(InputBoxFromArgs(), -1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrAssignType});
}

TEST_F(DesktopTest, TheDialogClosesOnlyWithOkAndStoresTheText)
{
    DeclareTestVariables({VAR_INT, VAR_TEXT});
    // Argument 16 = 1 asks for the text dialog. 0 is the prompt, 9 the first text, 10 the text
    // variable, 11 the code variable and 17 the length limit of 3.
    ArgsBuilder().Int(16, 1).Text(0, "name?").Text(9, "init").Ref(10, 1001, 0).Ref(11, 1000, 0).Int(17, 3);
    PlatHeadlessQueueAnswer(PLAT_IDCANCEL);  // Escape: the dialog stays
    PlatHeadlessQueueAnswer(PLAT_IDOK);
    PlatHeadlessQueueText("abcdef");
    ASSERT_EQ(InputBoxFromArgs(), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), 1);
    // "abcdef" is cut to its first 3 characters.
    EXPECT_STREQ(GetStringVarElement(1001, 0), "abc");  // the limit counts characters
    HeadlessBox b;
    ASSERT_EQ(PlatHeadlessGetBox(PlatHeadlessBoxCount() - 1, &b), 0);
    EXPECT_EQ(b.kind, HEADLESS_BOX_INPUT);
    EXPECT_EQ(b.editPresses, 1);
    EXPECT_EQ(gInputBox.answer, nullptr);  // freed after the call

    // Id 20: nothing shown, nothing stored.
    int boxes = PlatHeadlessBoxCount();
    SetNumberVarElement(1000, 0, 7);
    // Argument 20 = 1 suppresses the dialog, so no box is added and 7 stays in the variable.
    ArgsBuilder().Int(20, 1).Int(16, 1).Ref(11, 1000, 0);
    ASSERT_EQ(InputBoxFromArgs(), 0);
    EXPECT_EQ(PlatHeadlessBoxCount(), boxes);
    EXPECT_EQ(GetIntVarElement(1000, 0), 7);
}

}  // namespace desktop_commands_test
