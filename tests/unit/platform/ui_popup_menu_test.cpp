// The engine's own popup menu, without a window: access letters, the tab
// column, keys and mouse over nested levels, and the picture it draws.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/popup_menu.h"

namespace ui_popup_menu_test {

class UiPopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (UiTextInit(15) < 0)
            GTEST_SKIP() << "no font: scripts/setup.sh installs the IPA fonts";
    }
    void TearDown() override { UiTextShutdown(); }

    // File (submenu: Open, Recent (submenu: One), greyed Save, separator,
    // Quit), a checked "A && B", a greyed item, a separator, "&Help\tF1".
    static std::vector<PlatMenuItem> Model()
    {
        return {
            {"&File", 0, PLAT_MENU_SUBMENU, 0},
            {"&Open\tCtrl+O", 11, 0, 1},
            {"&Recent", 0, PLAT_MENU_SUBMENU, 1},
            {"One", 21, 0, 2},
            {"&Save", 12, PLAT_MENU_DISABLED, 1},
            {"", 0, PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, 1},
            {"&Quit", 13, 0, 1},
            {"A && B", 2, PLAT_MENU_CHECKED, 0},
            {"&Grey", 3, PLAT_MENU_DISABLED, 0},
            {"", 0, PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, 0},
            {"&Help\tF1", 4, 0, 0},
        };
    }

    static UiPopupMenu Open(int x = 10, int y = 10)
    {
        std::vector<PlatMenuItem> m = Model();
        UiPopupMenu menu;
        EXPECT_EQ(UiPopupOpen(&menu, m.data(), (int)m.size(), x, y, 640, 480), 0);
        return menu;
    }

    // The centre of row r of level l.
    static void RowCentre(const UiPopupMenu &m, int l, int r, int *x, int *y)
    {
        const UiMenuLevel &lv = m.levels[(size_t)l];
        *x = lv.rect.x + lv.rect.w / 2;
        *y = lv.rect.y + lv.rows[(size_t)r].y + lv.rows[(size_t)r].h / 2;
    }
};

TEST_F(UiPopupTest, LabelsAccessLettersAndTheTabColumn)
{
    UiPopupMenu m = Open();
    ASSERT_EQ(m.levels.size(), 1u);
    const UiMenuLevel &top = m.levels[0];
    ASSERT_EQ(top.rows.size(), 5u);
    EXPECT_EQ(top.rows[0].label, "File");
    EXPECT_EQ(top.rows[0].accessKey, (uint32_t)'f');
    EXPECT_EQ(top.rows[1].label, "A & B");
    EXPECT_EQ(top.rows[1].accessAt, -1);
    EXPECT_EQ(top.rows[4].label, "Help");
    EXPECT_EQ(top.rows[4].accel, "F1");
    EXPECT_GT(top.accelX, UiTextWidth("Help", 4));
    EXPECT_LT(top.rows[3].h, top.rows[2].h);  // a separator is a thin row
}

TEST_F(UiPopupTest, KeysWalkTheLevels)
{
    struct Step {
        int key;
        uint32_t ch;
        int result;
        size_t levels;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        uint32_t id;
    } cases[] = {
        {"up wraps and skips the separator; a greyed item is not chosen",
         {{UI_KEY_UP, 0, 0, 1},
          {UI_KEY_UP, 0, 0, 1},
          {UI_KEY_ENTER, 0, UI_POPUP_GOING_ON, 1},
          {UI_KEY_DOWN, 0, 0, 1},
          {UI_KEY_ENTER, 0, UI_POPUP_CHOSEN, 1}},
         4},
        {"right opens a submenu, enter chooses in it",
         {{UI_KEY_DOWN, 0, 0, 1},
          {UI_KEY_RIGHT, 0, 0, 2},
          {UI_KEY_DOWN, 0, 0, 2},
          {UI_KEY_RIGHT, 0, 0, 3},
          {UI_KEY_ENTER, 0, UI_POPUP_CHOSEN, 3}},
         21},
        {"a greyed item cannot be chosen; left closes a level",
         {{UI_KEY_CHAR, 'f', 0, 2},
          {UI_KEY_CHAR, 's', UI_POPUP_GOING_ON, 2},
          {UI_KEY_LEFT, 0, 0, 1},
          {UI_KEY_CHAR, 'H', UI_POPUP_CHOSEN, 1}},
         4},
        {"access letters in a submenu",
         {{UI_KEY_CHAR, 'F', 0, 2}, {UI_KEY_CHAR, 'q', UI_POPUP_CHOSEN, 2}},
         13},
        {"escape closes level by level",
         {{UI_KEY_CHAR, 'f', 0, 2},
          {UI_KEY_ESCAPE, 0, UI_POPUP_GOING_ON, 1},
          {UI_KEY_ESCAPE, 0, UI_POPUP_DISMISSED, 0}},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UiPopupMenu m = Open();
        uint32_t id = 0;
        for (const Step &s : c.steps) {
            EXPECT_EQ(UiPopupKey(&m, s.key, s.ch, &id), s.result);
            EXPECT_EQ(m.levels.size(), s.levels);
        }
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(UiPopupTest, TheMouseOpensSubmenusAndChoosesOnRelease)
{
    UiPopupMenu m = Open();
    uint32_t id = 0;
    int x, y;
    RowCentre(m, 0, 0, &x, &y);  // File
    EXPECT_EQ(UiPopupMouse(&m, UI_MOUSE_MOVE, x, y, &id), UI_POPUP_GOING_ON);
    ASSERT_EQ(m.levels.size(), 2u);
    EXPECT_GE(m.levels[1].rect.x, m.levels[0].rect.x + m.levels[0].rect.w - 4);
    RowCentre(m, 1, 2, &x, &y);  // Save, greyed
    EXPECT_EQ(UiPopupMouse(&m, UI_MOUSE_UP, x, y, &id), UI_POPUP_GOING_ON);
    RowCentre(m, 1, 0, &x, &y);  // Open
    EXPECT_EQ(UiPopupMouse(&m, UI_MOUSE_UP, x, y, &id), UI_POPUP_CHOSEN);
    EXPECT_EQ(id, 11u);
    // Back on the first level, the submenu closes; a press outside dismisses.
    RowCentre(m, 0, 1, &x, &y);
    UiPopupMouse(&m, UI_MOUSE_MOVE, x, y, &id);
    EXPECT_EQ(m.levels.size(), 1u);
    EXPECT_EQ(UiPopupMouse(&m, UI_MOUSE_DOWN, 630, 470, &id), UI_POPUP_DISMISSED);
}

TEST_F(UiPopupTest, StaysInsideTheAreaAndDrawsItsRows)
{
    UiPopupMenu m = Open(630, 470);
    const UiRect &r = m.levels[0].rect;
    EXPECT_LE(r.x + r.w, 640);
    EXPECT_LE(r.y + r.h, 480);
    std::vector<uint32_t> pixels(640 * 480, 0xFF000000u);
    UiCanvas canvas = {pixels.data(), 640, 480};
    uint32_t id = 0;
    UiPopupKey(&m, UI_KEY_DOWN, 0, &id);  // File highlighted
    UiPopupPaint(&m, &canvas);
    // Outside the menu nothing changed; inside, the first row's label has ink
    // darker than the highlight, and the greyed row's ink is lighter than the
    // normal one.
    EXPECT_EQ(pixels[0], 0xFF000000u);
    auto darkest = [&](int row) {
        const UiMenuRow &rw = m.levels[0].rows[(size_t)row];
        uint32_t best = 0xFFFFFF;
        for (int y = r.y + rw.y; y < r.y + rw.y + rw.h; y++)
            for (int x = r.x + 26; x < r.x + r.w - 2; x++) {
                uint32_t v = pixels[(size_t)y * 640 + x] & 0xFFFFFF;
                if ((v & 0xFF) < (best & 0xFF))
                    best = v;
            }
        return best & 0xFF;
    };
    EXPECT_LT(darkest(0), 0x40u);
    EXPECT_GT(darkest(2), darkest(1));
}

// An opening reuses the pictures kept for its model: what it shows must be
// what a first drawing shows, for every highlighted row, and a model that
// differs only in an item's state (checked, greyed) or id must not get the
// other's pictures.
TEST_F(UiPopupTest, KeptPicturesShowWhatAFreshDrawingShows)
{
    auto picture = [](std::vector<PlatMenuItem> model, int hot) {
        UiPopupMenu m;
        EXPECT_EQ(UiPopupOpen(&m, model.data(), (int)model.size(), 5, 5, 320, 240), 0);
        m.levels[0].hot = hot;
        std::vector<uint32_t> pixels(320 * 240, 0xFF000000u);
        UiCanvas canvas = {pixels.data(), 320, 240};
        UiPopupPaint(&m, &canvas);
        return pixels;
    };
    auto fresh = [&](std::vector<PlatMenuItem> model, int hot) {
        UiPopupForgetPictures();
        return picture(model, hot);
    };
    std::vector<PlatMenuItem> model = Model();
    std::vector<PlatMenuItem> checked = model, greyed = model;
    checked[10].flags |= PLAT_MENU_CHECKED;  // Help
    greyed[0].flags |= PLAT_MENU_DISABLED;   // File
    for (int hot : {-1, 0, 4, 1}) {
        SCOPED_TRACE(hot);
        std::vector<uint32_t> first = fresh(model, hot);
        EXPECT_EQ(picture(model, hot), first);
        EXPECT_EQ(picture(model, 4), fresh(model, 4));
        EXPECT_EQ(picture(model, hot), first);  // the highlight left row 4
    }
    std::vector<uint32_t> plain = fresh(model, -1);
    picture(model, -1);
    std::vector<uint32_t> withCheck = picture(checked, -1), withGrey = picture(greyed, -1);
    EXPECT_NE(withCheck, plain);
    EXPECT_NE(withGrey, plain);
    EXPECT_EQ(withCheck, fresh(checked, -1));
    EXPECT_EQ(withGrey, fresh(greyed, -1));
    // An id is not drawn, yet choosing must give the model's own.
    std::vector<PlatMenuItem> otherIds = model;
    otherIds[10].id = 40;
    picture(model, -1);
    UiPopupMenu m;
    ASSERT_EQ(UiPopupOpen(&m, otherIds.data(), (int)otherIds.size(), 5, 5, 320, 240), 0);
    uint32_t id = 0;
    EXPECT_EQ(UiPopupKey(&m, UI_KEY_CHAR, 'h', &id), UI_POPUP_CHOSEN);
    EXPECT_EQ(id, 40u);
}

}  // namespace ui_popup_menu_test
