// The menu commands and the menu sets: the models the headless backend keeps
// for trees of nodes, priorities, the limit of 127 menus, the context menu,
// queries, and the fullscreen strip.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/menu_commands.h"
#include "app/menus.h"
#include "app/window_commands.h"
#include "core/error_codes.h"
#include "core/object_tree.h"
#include "graphics/layer_object.h"
#include "platform/menu_bar.h"
#include "tests/support/decoded_args.h"
#include "tests/support/error_capture.h"
#include "tests/support/test_variables.h"
#include "tests/unit/app/window_test_fixture.h"

namespace menus_test {

// Operator codes passed with a priority; MenuNodePriority keeps the current value for any other
// code, as the case with 7 shows.
enum { OP_SET = 0, OP_ADD = 1, OP_SUB = 2, OP_MUL = 3, OP_DIV = 4 };

// Each test gets a zeroed root with group M0 under it, the menu context set to "M0" so a name such
// as "a" lands at M0/a, and window 0 at 320 x 240; errors are captured for inspection.
struct MenusTest : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        CaptureErrors();
        gMenuRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
        // The zeroed context buffer of kContextPathSize bytes lives for the whole test; TearDown
        // frees it.
        gMenuContext = (char *)std::calloc(kContextPathSize, 1);
        std::strcpy(gMenuContext, "M0");
        ASSERT_NE(CreateMenuObject(CreateObjectByPath(gMenuRoot, "M0", 1, 0), "M0"), nullptr);
        ASSERT_EQ(MakeWindow(0, 320, 240), 1);
        gFullscreen = 0;
    }
    void TearDown() override
    {
        // Menu state is reset before the tree it was built from is deleted and freed.
        ResetMenuState();
        DeleteMenuChildren(gMenuRoot);
        FreeObjectNode(gMenuRoot);
        gMenuRoot = nullptr;
        std::free(gMenuContext);
        gMenuContext = nullptr;
        // The context-menu test leaves a request set; it is cleared so it cannot carry into the
        // next test.
        gPopupMenuRequest = PopupMenuRequest{};
        FreeVariables();
        FreeArgDecoder();
        ResetErrorState();
        WindowFixture::TearDown();
    }

    // Defines a node: label (nullptr: none), priority, then the optional
    // flags and id (-1: not given).
    static int Node(const char *name, const char *label, int64_t priority = 10, int op = OP_SET,
                    int64_t shown = -1, int64_t enabled = -1, int64_t check = -1, int64_t id = -1)
    {
        // Argument slots: 0 name, 1 label, 2 priority with its operator, 3 shown, 4 enabled, 5
        // check, 6 id. A nullptr label or a priority of -2 leaves the slot out; -1 is passed, and
        // the node is rejected for lacking a priority.
        ArgsBuilder a;
        a.Text(0, name);
        if (label)
            a.Text(1, label);
        if (priority != -2)
            a.Int(2, priority, op);
        if (shown != -1)
            a.Int(3, shown);
        if (enabled != -1)
            a.Int(4, enabled);
        if (check != -1)
            a.Int(5, check);
        if (id != -1)
            a.Int(6, id);
        return MenuNodeFromArgs();
    }

    static std::string BarText(int window)
    {
        HeadlessWindow w;
        PlatHeadlessGetWindow(window, &w);
        return w.hasMenuBar ? PlatHeadlessMenuText(w.menuBar) : "<none>";
    }

    // The mode picks between an object and a group of the same name, which are separate nodes.
    static ObjectNode *Find(const char *path, int mode) { return FindObjectByPath(gMenuRoot, path, mode); }
};

struct NodeSpec {
    const char *name;
    const char *label;
    int64_t shown, enabled, check, id;
};

// Each case clears M0's children and gives priorities 1, 2, 3 in list order so the bar keeps that
// order; shown 0 and 256 both hide a node, while enabled 256 and 65536 both grey it.
TEST_F(MenusTest, BarModelsOfTrees)
{
    struct Case {
        const char *what;
        std::vector<NodeSpec> nodes;
        const char *bar;
    } cases[] = {
        {"hidden children only: an empty bar", {{"a", "A", 0, -1, -1, 1}, {"b", "B", 256, -1, -1, 2}}, ""},
        {"an empty label: a greyed separator",
         {{"s", "", -1, 256, 1, 9}, {"t", "T", -1, -1, -1, 3}},
         "--- [grey]\nT #3\n"},
        {"a group without children: a plain item", {{"g/", "Group", -1, -1, -1, 5}}, "Group #5\n"},
        {"check 2 no mark, check 1 a mark, enabled 65536 greyed",
         {{"a", "A", -1, -1, 2, 1}, {"b", "B", -1, -1, 1, 2}, {"c", "C", -1, 65536, -1, 3}},
         "A #1\nB #2 [check]\nC #3 [grey]\n"},
        {"a group with children: a submenu",
         {{"f/", "File", -1, -1, -1, 0},
          {"f/o", "Open", -1, -1, -1, 3},
          {"f/x", "", -1, -1, -1, 0},
          {"f/h/", "Hidden", 0, -1, -1, 0},
          {"q", "Quit", -1, -1, -1, 70000}},
         "File #0 [sub]\n  Open #3\n  --- [grey]\nQuit #70000\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteMenuChildren(Find("M0", LookupGroup));
        int priority = 1;
        for (const NodeSpec &n : c.nodes)
            ASSERT_EQ(Node(n.name, n.label, priority++, OP_SET, n.shown, n.enabled, n.check, n.id), 0);
        ASSERT_EQ(BuildMenuBar("M0", 0), 0);
        EXPECT_EQ(BarText(0), c.bar);
    }
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

// The bar model shows the full id 70000, but choosing it reports 70000 - 65536 = 4464; an item
// with enabled 0 is greyed and refuses the choice.
TEST_F(MenusTest, ChosenItemReportsTheLow16BitsOfItsId)
{
    ASSERT_EQ(Node("q", "Quit", 1, OP_SET, -1, -1, -1, 70000), 0);
    ASSERT_EQ(Node("g", "Grey", 2, OP_SET, -1, 0, -1, 8), 0);
    ASSERT_EQ(BuildMenuBar("M0", 0), 0);
    EXPECT_NE(PlatHeadlessChooseMenuItem(0, 8), 0);  // greyed: cannot be chosen
    ASSERT_EQ(PlatHeadlessChooseMenuItem(0, 70000), 0);
    Pump();
    EXPECT_EQ(gWindowEvents.lastCommandId, 4464u);
}

// The window command's menu set (id 22) is what puts a bar on a window: a
// choice on it reaches the scripts, and the empty name takes it away.
TEST_F(MenusTest, WindowCommandsMenuSetBuildsTheBar)
{
    // The tree sits under M0/bar, so the bar's top level holds File, a submenu with Open, and
    // Help.
    ASSERT_EQ(Node("bar/", "Bar", 1), 0);
    ASSERT_EQ(Node("bar/f/", "&File", 1), 0);
    ASSERT_EQ(Node("bar/f/o", "Open", 1, OP_SET, -1, -1, -1, 70000), 0);
    ASSERT_EQ(Node("bar/h", "Help", 2, OP_SET, -1, -1, -1, 4), 0);
    ArgsBuilder().Int(0, 0).Text(22, "bar");  // named within the menu context
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(BarText(0), "&File #0 [sub]\n  Open #70000\nHelp #4\n");
    ASSERT_EQ(PlatHeadlessChooseMenuItem(0, 70000), 0);
    Pump();
    EXPECT_EQ(gWindowEvents.lastCommandId, 4464u);

    // An empty name in slot 22 removes the bar again without an error.
    ArgsBuilder().Int(0, 0).Text(22, "");
    ASSERT_EQ(WindowFromArgs(), 0);
    EXPECT_EQ(BarText(0), "<none>");
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

// The cases fit a 64-bit result held at 1 when negative, then cut to its low 32 bits: INT32_MAX +
// 1 is positive in 64 bits and becomes INT32_MIN only when cut; a missing node starts from 0, so 0
// - 5 gives 1; division by 0 keeps the value, even -3.
TEST_F(MenusTest, PrioritiesByOperator)
{
    struct Case {
        int exists;
        int64_t current;
        int op;
        int64_t value, expected;
    } cases[] = {
        {0, 0, OP_SET, 7, 7},         {1, 5, OP_SET, ((int64_t)1 << 32) + 3, 3},  // the low 32 bits
        {0, 0, OP_SUB, 5, 1},                                                     // 1 - 5 is held at 1
        {1, 4, OP_ADD, 3, 7},         {1, INT32_MAX, OP_ADD, 1, INT32_MIN},       // 32-bit arithmetic wraps
        {1, 4, OP_MUL, 3, 12},        {1, 2, OP_MUL, INT64_MAX, 1},  // wraps to a negative: held at 1
        {1, 2, OP_SUB, INT64_MIN, 1},                                // wraps to a negative: held at 1
        {1, 9, OP_DIV, 2, 4},         {1, 9, OP_DIV, 0, 9},          // divisor 0 keeps
        {1, -3, OP_DIV, 0, -3},       {1, 9, 7, 100, 9},             // other operators keep
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MenuNodePriority(c.exists, c.current, c.op, c.value), c.expected);
    }
}

// "fresh" does not exist, so OP_SUB works from 0 and 0 - 5 is held at 1; each rejected node
// records one error, in call order, and creates nothing.
TEST_F(MenusTest, NewNodesNeedALabelAndAPriority)
{
    EXPECT_EQ(Node("fresh", "F", 5, OP_SUB), 0);
    EXPECT_EQ(Find("M0/fresh", LookupObject)->sortKey, 1);
    EXPECT_EQ(Node("nolabel", nullptr, 5), -1);
    EXPECT_EQ(Node("nopriority", "N", -2), -1);
    EXPECT_EQ(Node("minusone", "N", -1), -1);
    EXPECT_EQ(Node("missing/child", "N", 3), -1);
    EXPECT_EQ(Node("with space/", "N", 3), -1);
    EXPECT_EQ(gCapturedErrors.codes,
              (std::vector<int>{kErrMenuNoLabel, kErrObjectNoPriority, kErrObjectNoPriority,
                                kErrObjectGroupMissing, kErrObjectPathSpace}));
    EXPECT_EQ(Find("M0/nolabel", LookupObject), nullptr);
}

// A, B and C share priority 5; dividing A's by 0 keeps 5 yet re-sorts A behind its equals, so it
// becomes child 3.
TEST_F(MenusTest, DivideByZeroKeepsThePriorityAndResortsAfterEquals)
{
    ASSERT_EQ(Node("a", "A", 5), 0);
    ASSERT_EQ(Node("b", "B", 5), 0);
    ASSERT_EQ(Node("c", "C", 5), 0);
    ASSERT_EQ(Node("a", nullptr, 0, OP_DIV), 0);
    ObjectNode *m0 = Find("M0", LookupGroup);
    EXPECT_STREQ(((MenuObject *)GetNthChild(m0, 3)->payload)->label, "A");
    EXPECT_EQ(Find("M0/a", LookupObject)->sortKey, 5);
}

// 259 single bytes are followed by a two-byte character; the whole character is dropped rather
// than half of it, leaving exactly 259 bytes.
TEST_F(MenusTest, LabelsAreCutAtACharacterBoundary)
{
    std::string label(259, 'x');
    label += "\x82\xA0";  // a double-byte character across byte 260
    ASSERT_EQ(Node("long", label.c_str(), 1), 0);
    const char *kept = ((MenuObject *)Find("M0/long", LookupObject)->payload)->label;
    EXPECT_EQ(std::string(kept), std::string(259, 'x'));
}

// A chain of `depth` nested groups under M0/chain/, the deepest holding one
// item: depth + 1 menus in the bar's set.
static void MakeChain(int depth)
{
    // The first group is chain/ and each further level appends g/, so depth 3 gives chain/,
    // chain/g/, chain/g/g/ and then chain/g/g/leaf.
    std::string path = "chain/";
    ASSERT_EQ(MenusTest::Node(path.c_str(), "C", 1), 0);
    for (int i = 1; i < depth; i++) {
        path += "g/";
        ASSERT_EQ(MenusTest::Node(path.c_str(), "G", 1), 0);
    }
    ASSERT_EQ(MenusTest::Node((path + "leaf").c_str(), "L", 1), 0);
}

// M0 plus 126 chain groups fill all 127 slots of the set (slot 126 is the last); a chain of 127
// needs a 128th, and the build then returns 0 with no error but leaves no bar on any window.
TEST_F(MenusTest, TheSetHolds127MenusAndAFailedBuildLeavesNoBarAnywhere)
{
    MakeChain(126);
    ASSERT_EQ(BuildMenuBar("M0", 0), 0);
    EXPECT_NE(gMenuSets[MENU_SET_BAR][126], nullptr);
    EXPECT_NE(BarText(0), "<none>");

    ASSERT_EQ(MakeWindow(1, 100, 100), 1);
    ASSERT_EQ(BuildMenuBar("M0", 1), 0);
    // One set for all windows: building it for window 1 takes it off window 0.
    EXPECT_EQ(BarText(0), "<none>");
    EXPECT_NE(BarText(1), "<none>");

    // The shorter chain is removed first so only the new one counts.
    DeleteMenuSubtree(Find("M0/chain", LookupGroup));
    MakeChain(127);
    ASSERT_EQ(BuildMenuBar("M0", 0), 0);  // the 128th menu stops the build
    EXPECT_EQ(BarText(0), "<none>");
    EXPECT_EQ(BarText(1), "<none>");
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

// A missing path fails with kErrLayerNotFound and keeps the previous bar; the bar is a snapshot,
// so node changes show only after a rebuild, and the empty name clears both the bar and set slot
// 0.
TEST_F(MenusTest, BarOfAMissingSetAndTheEmptyName)
{
    ASSERT_EQ(Node("a", "A", 1), 0);
    ASSERT_EQ(BuildMenuBar("M0", 0), 0);
    EXPECT_EQ(BuildMenuBar("M0/nothing", 0), -1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrLayerNotFound});
    EXPECT_EQ(BarText(0), "A #0\n");  // the old bar stays
    // Changing nodes changes nothing until the next build.
    ASSERT_EQ(Node("a", "Changed", 1), 0);
    EXPECT_EQ(BarText(0), "A #0\n");
    ASSERT_EQ(BuildMenuBar("", 0), 0);
    EXPECT_EQ(BarText(0), "<none>");
    EXPECT_EQ(gMenuSets[MENU_SET_BAR][0], nullptr);
}

// Slot 2 asks for the label: "a" and "a/" return different labels, and deleting "a/" removes only
// the group.
TEST_F(MenusTest, ObjectAndGroupOfOneNameAreTwoNodes)
{
    DeclareTestVariables({VAR_TEXT, VAR_TEXT});
    ASSERT_EQ(Node("a", "Object", 1), 0);
    ASSERT_EQ(Node("a/", "Group", 2), 0);
    ArgsBuilder().Ref(0, 1000, 0).Text(1, "a").Int(2, 1);
    ASSERT_EQ(MenuQueryFromArgs(), 0);
    ArgsBuilder().Ref(0, 1001, 0).Text(1, "a/").Int(2, 1);
    ASSERT_EQ(MenuQueryFromArgs(), 0);
    EXPECT_STREQ(GetStringVarElement(1000, 0), "Object");
    EXPECT_STREQ(GetStringVarElement(1001, 0), "Group");
    ArgsBuilder().Text(0, "a/");
    ASSERT_EQ(MenuDeleteFromArgs(), 0);
    EXPECT_NE(Find("M0/a", LookupObject), nullptr);
    EXPECT_EQ(Find("M0/a", LookupGroup), nullptr);
}

TEST_F(MenusTest, QueriesOfNodesAndOfMissingOnes)
{
    // The declared variables are used below as 1000 int, 1001 double, 1002 and 1003 text.
    DeclareTestVariables({VAR_INT, VAR_DOUBLE, VAR_TEXT, VAR_TEXT});
    ASSERT_EQ(Node("n", "Label", 7, OP_SET, 0x1FF, 0x18000, 0x102, (int64_t)1 << 40), 0);
    // Query slots differ from definition slots: 3 exists, 4 priority, 8 the id, returned whole as
    // 1 << 40; the cases fit shown 0x1FF read as its signed low byte (-1), enabled 0x18000 as its
    // signed low 16 bits and check 0x102 as its low byte (2).
    struct Case {
        int id;
        int64_t expected;
    } cases[] = {{3, 1}, {4, 7}, {5, -1}, {6, (int16_t)0x8000}, {7, 2}, {8, (int64_t)1 << 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ArgsBuilder().Ref(0, 1000, 0).Text(1, "n").Int(c.id, 1);
        ASSERT_EQ(MenuQueryFromArgs(), 0);
        EXPECT_EQ(GetIntVarElement(1000, 0), c.expected);
    }
    // Exists and priority together: exists comes first.
    ArgsBuilder().Ref(0, 1001, 0).Text(1, "n").Int(4, 1).Int(3, 1);
    ASSERT_EQ(MenuQueryFromArgs(), 0);
    EXPECT_EQ(GetDoubleVarElement(1001, 0), 1.0);
    // A missing node clears the element whatever was asked.
    SetStringVarElement(1002, 0, "old");
    ArgsBuilder().Ref(0, 1002, 0).Text(1, "gone").Int(2, 1);
    ASSERT_EQ(MenuQueryFromArgs(), 0);
    EXPECT_STREQ(GetStringVarElement(1002, 0), "");
    SetNumberVarElement(1000, 0, 5);
    ArgsBuilder().Ref(0, 1000, 0).Text(1, "gone").Int(3, 1);
    ASSERT_EQ(MenuQueryFromArgs(), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), 0);
    // The label goes only into a text; existence never does.
    ArgsBuilder().Ref(0, 1000, 0).Text(1, "n").Int(2, 1);
    ASSERT_EQ(MenuQueryFromArgs(), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), 0);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    // Existence asked into a text variable fails with kErrAssignType, while the label asked into
    // an int variable left 0 without any error.
    ArgsBuilder().Ref(0, 1003, 0).Text(1, "n").Int(3, 1);
    EXPECT_EQ(MenuQueryFromArgs(), -1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrAssignType});
}

// Option 2 in slot 1 neither requests nor builds the context set; option 1 builds it with top item
// MENUSET and records a request at the cursor minus the client offset: (300 - 20, 200 - 10) =
// (280, 190).
TEST_F(MenusTest, ContextMenuOpensOnRequestOnly)
{
    ASSERT_EQ(Node("pop/", "P", 1), 0);
    ASSERT_EQ(Node("pop/a", "Alpha", 1, OP_SET, -1, -1, -1, 11), 0);
    ASSERT_EQ(Node("pop/b", "Beta", 2, OP_SET, -1, -1, -1, 12), 0);
    PlatHeadlessSetCursorScreen(300, 200);
    gClientOffset = {20, 10};
    ArgsBuilder().Text(0, "pop").Int(1, 2);
    ASSERT_EQ(MenuSetFromArgs(), 0);
    EXPECT_EQ(gPopupMenuRequest.menuSet, 0);
    EXPECT_EQ(gMenuSets[MENU_SET_CONTEXT][0], nullptr);
    ArgsBuilder().Text(0, "pop").Int(1, 1);
    ASSERT_EQ(MenuSetFromArgs(), 0);
    EXPECT_EQ(gPopupMenuRequest.menuSet, 1);
    EXPECT_EQ(gPopupMenuRequest.x, 280);
    EXPECT_EQ(gPopupMenuRequest.y, 190);
    ASSERT_NE(gMenuSets[MENU_SET_CONTEXT][0], nullptr);
    EXPECT_STREQ(gMenuSets[MENU_SET_CONTEXT][0]->items[0].label, "MENUSET");

    // The queued answer 12 is returned as the chosen id; with none queued the next run returns 0,
    // and the box lists the visible labels in order.
    PlatHeadlessQueueAnswer(12);
    EXPECT_EQ(RunPopupMenu(1, 280, 190), 12);
    EXPECT_EQ(RunPopupMenu(1, 280, 190), 0);  // dismissed
    HeadlessBox box;
    ASSERT_EQ(PlatHeadlessGetBox(PlatHeadlessBoxCount() - 1, &box), 0);
    EXPECT_EQ(box.kind, HEADLESS_BOX_MENU);
    EXPECT_EQ(box.text, "Alpha\nBeta\n");
    gClientOffset = {0, 0};
}

// Window 0 gets a stub 320 x 240 root layer so the strip's closing can be seen marking it dirty;
// CreateMenuBarWindow makes window 1 for the strip.
TEST_F(MenusTest, FullscreenStripFollowsTheMouseAtTheTop)
{
    LayerObject root{};
    root.width = 320;
    root.height = 240;
    ObjectNode rootNode{};
    rootNode.payload = &root;
    gWindows[0]->rootLayer = &rootNode;
    ASSERT_EQ(CreateMenuBarWindow(), 0);
    ASSERT_EQ(gMenuBarWindow, 1);
    ASSERT_EQ(Node("a", "A", 1, OP_SET, -1, -1, -1, 4), 0);
    gFullscreen = 1;
    // In fullscreen the bar is built onto the strip instead of window 0.
    ASSERT_EQ(BuildMenuBar("M0", 0), 0);
    HeadlessMenuStrip strip;
    ASSERT_EQ(PlatHeadlessGetMenuStrip(&strip), 0);
    EXPECT_EQ(PlatHeadlessMenuText(strip.menu), "A #4\n");
    EXPECT_EQ(BarText(0), "<none>");

    HeadlessWindow w;
    PlatHeadlessGetWindow(0, &w);
    // With the cursor 2 pixels below the window's top and mouseY 2, the strip opens.
    PlatHeadlessSetCursorScreen(w.x + 5, w.y + 2);
    gWindows[0]->mouseY = 2;
    UpdateMenuStrip();
    PlatHeadlessGetMenuStrip(&strip);
    EXPECT_EQ(strip.shown, 1);
    EXPECT_EQ(gMenuStripOpen, 1);
    // A choice on the strip reaches the scripts as one on the window.
    ASSERT_EQ(PlatHeadlessChooseMenuItem(-1, 4), 0);
    EXPECT_EQ(gWindowEvents.lastCommandId, 4u);

    // wholeDirty is cleared first, so the test sees closing the strip set it again, along with
    // needsCompose.
    root.wholeDirty = 0;
    PlatHeadlessSetCursorScreen(w.x + 5, w.y + 100);
    gWindows[0]->mouseY = 100;
    UpdateMenuStrip();
    PlatHeadlessGetMenuStrip(&strip);
    EXPECT_EQ(strip.shown, 0);
    EXPECT_EQ(gMenuStripOpen, 0);
    EXPECT_EQ(root.wholeDirty, 1);
    EXPECT_EQ(root.needsCompose, 1);

    // Back from fullscreen the strip hides once and the bar returns.
    gMenuStripOpen = 1;
    gFullscreen = 0;
    UpdateMenuStrip();
    EXPECT_EQ(gMenuStripOpen, 0);
    ASSERT_EQ(BuildMenuBar("M0", 0), 0);
    EXPECT_EQ(BarText(0), "A #4\n");
    // rootNode lives on this test's stack, so the pointer is cleared before the fixture tears
    // down.
    gWindows[0]->rootLayer = nullptr;
}

}  // namespace menus_test
