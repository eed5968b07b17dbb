// What the SDL2 backend does through Xlib on a real X server: a shape from
// a layer as the server keeps it, the stacking order of two windows, the
// program leaving fullscreen with its window's size back, a window manager
// maximising the program's window, and the X11 window that the desktop's
// choosers are told as their parent.
#include <gtest/gtest.h>

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/window_commands.h"
#include "graphics/layer_object.h"
#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"
#include "tests/support/run_engine.h"

namespace sdl_x11_window_test {

class SdlX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (PlatInitWith(PlatSdlBackend()) < 0)
            GTEST_SKIP() << "no X server can be reached: " << SDL_GetError();
        PlatClearMessages();
    }
    void TearDown() override
    {
        FreeRegionBitmap();
        PlatShutdown();
    }

    void OpenWindow(int index, int w, int h)
    {
        PlatWindowDesc d{};
        d.index = index;
        d.title = "x11";
        d.clientWidth = w;
        d.clientHeight = h;
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        ASSERT_EQ(PlatWindowShow(index, PLAT_SHOW_NORMAL), 0);
        Settle();
    }

    // Lets the main thread carry out what is queued and the server catch up.
    static void Settle()
    {
        PlatMessage m;
        for (int i = 0; i < 20; i++) {
            while (PlatPeekMessage(&m, 1)) {
            }
            SDL_Delay(5);
        }
    }

    static Window XWindowOf(int index, Display **display)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(gSdlWindows[index].window, &info) || info.subsystem != SDL_SYSWM_X11)
            return 0;
        *display = info.info.x11.display;
        return info.info.x11.window;
    }
};

TEST_F(SdlX11Test, AShapeFromALayerWithTwoWhiteRectanglesIsTwoRectangles)
{
    OpenWindow(0, 64, 48);
    // Two white rectangles on black: the server joins each one's row runs.
    LayerObject layer{};
    std::vector<uint32_t> px((size_t)64 * 48 + 64 + 1, 0xFF000000u);
    for (int y = 4; y < 20; y++)
        for (int x = 2; x < 30; x++)
            px[(size_t)y * 64 + x] = 0xFFFFFFFFu;
    for (int y = 30; y < 44; y++)
        for (int x = 40; x < 60; x++)
            px[(size_t)y * 64 + x] = 0xFFFFFFFFu;
    layer.width = layer.bufferWidth = 64;
    layer.height = layer.bufferHeight = 48;
    layer.pixels = (uint8_t *)px.data();
    ASSERT_EQ(SetWindowRegionFromLayer(0, &layer), 0);
    Settle();
    Display *d = nullptr;
    Window w = XWindowOf(0, &d);
    ASSERT_NE(w, 0u);
    int count = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(rects[0].x, 2);
    EXPECT_EQ(rects[0].y, 4);
    EXPECT_EQ(rects[0].width, 28);
    EXPECT_EQ(rects[0].height, 16);
    EXPECT_EQ(rects[1].x, 40);
    EXPECT_EQ(rects[1].height, 14);
    XFree(rects);
}

TEST_F(SdlX11Test, AWindowsX11IdIsTheServersWindow)
{
    const PlatBackend *b = PlatCurrentBackend();
    ASSERT_NE(b->windowX11Id, nullptr);
    uint64_t xid = 0;
    EXPECT_EQ(b->windowX11Id(0, &xid), PLAT_ERR_UNSUPPORTED);  // not made yet
    EXPECT_EQ(b->windowX11Id(PLAT_WINDOW_COUNT, &xid), PLAT_ERR_ARG);
    OpenWindow(0, 64, 48);
    Display *d = nullptr;
    Window w = XWindowOf(0, &d);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(b->windowX11Id(0, &xid), 0);
    EXPECT_EQ(xid, (uint64_t)w);
}

TEST_F(SdlX11Test, BottomPutsTheWindowBelowTheOther)
{
    OpenWindow(0, 64, 48);
    OpenWindow(1, 64, 48);
    ASSERT_EQ(PlatWindowSetZOrder(1, PLAT_Z_BOTTOM, 0), 0);
    Settle();
    Display *d = nullptr;
    Window w0 = XWindowOf(0, &d), w1 = XWindowOf(1, &d);
    ASSERT_NE(w0, 0u);
    XSync(d, False);
    // The root's children from the bottom up.
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n));
    int at0 = -1, at1 = -1;
    for (unsigned i = 0; i < n; i++) {
        if (children[i] == w0)
            at0 = (int)i;
        if (children[i] == w1)
            at1 = (int)i;
    }
    if (children)
        XFree(children);
    ASSERT_GE(at0, 0);
    ASSERT_GE(at1, 0);
    EXPECT_LT(at1, at0);
}

// The program itself: fullscreen on the server's only mode and back.
TEST(SdlX11Program, LeavingFullscreenGivesTheWindowItsSize)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, "title \"fs\"\nsize 320 240\nshow 1\n",
                       {{"main.kts",
                         "label SYSTEM_START\nwait frames=5\nwindow window=0, fullscreen=1\n"
                         "wait frames=20\nwindow window=0, fullscreen=0\nwait frames=20\nexit\n"}},
                       &error),
              0)
        << error;
    RunOptions o;
    o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", display}};
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    const JsonValue &w0 = run.report["windows"][(size_t)0];
    EXPECT_EQ(w0["width"].number, 320) << run.reportText;
    EXPECT_EQ(w0["height"].number, 240);
}

// A display of the test's own, 1920x1080, with a window manager on it: the
// manager's maximise is what a player's click on the maximise box asks for,
// and the manager goes through sizes of its own on the way.
class ManagedDisplay {
public:
    ~ManagedDisplay()
    {
        if (display_)
            XCloseDisplay(display_);
        for (pid_t pid : {wm_, server_}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    // "" when the display and its manager are up, else why not.
    std::string Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "no pipe";
        std::string fd = std::to_string(fds[1]);
        server_ =
            Spawn({"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                  nullptr, fds[0]);
        close(fds[1]);
        // The server writes the number, then a line end: the pipe stays open
        // until both are read, or its second write would fail and end it.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (server_ < 0 || number.empty())
            return "Xvfb did not start";
        name_ = ":" + number;
        for (int i = 0; i < 200 && !display_; i++) {
            display_ = XOpenDisplay(name_.c_str());
            if (!display_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!display_)
            return "cannot open " + name_;
        wm_ = Spawn({"openbox", "--sm-disable"}, name_.c_str(), -1);
        if (wm_ < 0)
            return "openbox did not start";
        // A manager is up once the root names its check window.
        Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 500; i++) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char *data = nullptr;
            int rc = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                                        AnyPropertyType, &type, &format, &n, &after, &data);
            if (data)
                XFree(data);
            if (rc == Success && n == 1)
                return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "openbox never took the display";
    }

    const std::string &Name() const { return name_; }
    Display *X() const { return display_; }

    // The top-level client window titled so, or 0.
    Window Find(const char *title) const { return FindUnder(DefaultRootWindow(display_), title); }

    // Asks the manager to maximise the window, as its maximise box does.
    void Maximise(Window w) const
    {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // add
        e.xclient.data.l[1] = (long)XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        e.xclient.data.l[2] = (long)XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        e.xclient.data.l[3] = 1;  // from an application
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(display_);
    }

private:
    static pid_t Spawn(std::vector<const char *> argv, const char *display, int keepOpen)
    {
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // not left behind by a test that dies
            if (display)
                setenv("DISPLAY", display, 1);
            if (keepOpen >= 0)
                close(keepOpen);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(argv[0], (char *const *)argv.data());
            _exit(127);
        }
        return pid;
    }

    Window FindUnder(Window w, const char *title) const
    {
        char *name = nullptr;
        if (XFetchName(display_, w, &name) && name) {
            bool same = strcmp(name, title) == 0;
            XFree(name);
            if (same)
                return w;
        }
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; i++)
            found = FindUnder(children[i], title);
        if (children)
            XFree(children);
        return found;
    }

    pid_t server_ = -1, wm_ = -1;
    std::string name_;
    Display *display_ = nullptr;
};

// Where a red picture stands in the middle row of a window: its first and
// last column, or -1 when the row holds no red.
struct RowPicture {
    int width = 0, first = -1, last = -1;
    // Why no row was read, for a failure's message.
    const char *unread = "window not found";
};

RowPicture ReadRowPicture(Display *d, Window w)
{
    RowPicture r;
    XWindowAttributes a;
    r.unread = "no attributes (the window is gone)";
    if (!XGetWindowAttributes(d, w, &a))
        return r;
    r.unread = a.map_state == IsUnmapped ? "unmapped" : "mapped under an unmapped parent";
    if (a.map_state != IsViewable)
        return r;
    r.unread = "no image (the window is not wholly on the screen)";
    XImage *row = XGetImage(d, w, 0, a.height / 2, (unsigned)a.width, 1, AllPlanes, ZPixmap);
    if (!row)
        return r;
    r.unread = "";
    r.width = a.width;
    for (int x = 0; x < a.width; x++) {
        unsigned long p = XGetPixel(row, x, 0);
        bool red = ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 50 && (p & 0xFF) < 50;
        if (red && r.first < 0)
            r.first = x;
        if (red)
            r.last = x;
    }
    XDestroyImage(row);
    return r;
}

TEST(SdlX11Program, AMaximisedWindowCentresItsPicture)
{
    if (system("command -v Xvfb >/dev/null && command -v openbox >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb and openbox are needed (scripts/setup.sh installs them)";
    // Windows come and go while the tree is walked: their errors are no
    // fault of the test.
    XErrorHandler before = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    struct Restore {
        XErrorHandler handler;
        ~Restore() { XSetErrorHandler(handler); }
    } restore{before};
    ManagedDisplay screen;
    ASSERT_EQ(screen.Start(), "");
    GameFolder game;
    std::string error;
    // A still 640x480 picture: nothing is drawn again unless the window asks.
    ASSERT_EQ(MakeGame(&game, "title \"centred\"\nsize 640 480\nshow 1\n",
                       {{"main.kts",
                         "label SYSTEM_START\n"
                         "image_object name=\"bg\", order=1, file=\"\", width=640, height=480\n"
                         "image_process name=\"bg\", fill_argb=1, p1=0xFFFF0000\n"
                         "wait ms=60000\nexit\n"}},
                       &error),
              0)
        << error;
    RunOptions o;
    // The real clock: the window stays up while the manager works.
    o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", screen.Name()}, {"KOTAVE_CLOCK", "real"}};
    int pid = 0;
    ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
    // The picture is up in the window as it opened.
    Window w = 0;
    RowPicture seen;
    for (int i = 0; i < 1000 && seen.first < 0; i++) {
        // Looked up again each time until the picture shows: a window of
        // this title found early may be replaced by the one that is shown,
        // and the first would never be read.
        if (Window found = screen.Find("centred"))
            w = found;
        if (w)
            seen = ReadRowPicture(screen.X(), w);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(w, 0u) << "no window titled \"centred\"";
    ASSERT_EQ(seen.first, 0) << "window " << seen.width << " wide, picture from " << seen.first << " to "
                             << seen.last << " (" << seen.unread << ")";
    screen.Maximise(w);
    // Maximised, the window is as wide as the screen and the picture, 4:3
    // at the window's height, stands with equal bars on either side.
    int screenWidth = DisplayWidth(screen.X(), DefaultScreen(screen.X()));
    bool centred = false;
    for (int i = 0; i < 500 && !centred; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = ReadRowPicture(screen.X(), w);
        int right = seen.width - 1 - seen.last;
        centred = seen.width == screenWidth && seen.first > 0 && std::abs(seen.first - right) <= 1;
    }
    EXPECT_TRUE(centred) << "window " << seen.width << " wide, picture from " << seen.first << " to "
                         << seen.last << ": " << seen.first << " px from the left, "
                         << seen.width - 1 - seen.last << " px from the right";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EngineRun run;
    ASSERT_EQ(WaitEngineProcess(game, pid, 20000, &run), 0);
    EXPECT_FALSE(run.timedOut);
}

}  // namespace sdl_x11_window_test
