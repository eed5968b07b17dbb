// A screen saver's full run under xscreensaver on a real X server: given
// "-root" and the window in $XSCREENSAVER_WINDOW, the game draws its window 0
// into that window of another program, and the termination signal with which
// xscreensaver ends a screen saver ends the run through the whole shutdown,
// leaving the window to its owner.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// After the test framework: Xlib's macros (None, Bool) would rename its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace screensaver_root_test {

const char kToolAppend[] = KOTAVE_BUILD_DIR "/tools/ktappend/ktappend";

// The game shows an orange picture over its whole window.
const uint32_t kOrange = 0xF08020;
const char kEndlessScript[] = "label SYSTEM_START\n"
                              "image_object name=\"all\", order=1, file=\"orange.bmp\", visible=1\n"
                              "label again\nwait frames=1\ngoto again\n";

void Nap(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// A screen-saver build of the game: a single file carrying its pack and a
// preview picture. Its path, or empty.
std::string MakeSaver(GameFolder *game)
{
    if (MakeGameFolder(game) != 0)
        return "";
    std::string error;
    // As large as any screen the tests use, so that the window shows nothing else.
    if (WriteTextFile(game->dir + "/orange.bmp", Bmp24(1280, 1024, [](int, int) { return kOrange; })) != 0 ||
        WriteTextFile(game->dir + "/saver.bmp", Bmp24(8, 8, [](int, int) { return 0x0000FFu; })) != 0 ||
        BuildGamePack("title \"saver\"\nsize 160 120\nshow 1\n", {{"main.kts", kEndlessScript}},
                      game->dir + "/game.kpf", &error) != 0)
        return "";
    std::string saver = game->dir + "/saver";
    if (RunTool({kToolAppend, game->program, saver, "--pack", game->dir + "/game.kpf", "--picture",
                 game->dir + "/saver.bmp"}) != 0)
        return "";
    return saver;
}

// Counts the pixels of the window that are not the game's orange; -1 when
// the window cannot be read.
int NotOrange(Display *d, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return -1;
    XImage *image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    int wrong = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != kOrange;
    XDestroyImage(image);
    return wrong;
}

int WaitForOrange(Display *d, Window w, int timeoutMs)
{
    int wrong = -1;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        wrong = NotOrange(d, w);
        if (wrong == 0)
            break;
        Nap(10);
    }
    return wrong;
}

TEST(ScreensaverRoot, TheGameDrawsIntoTheLentWindowAndATerminationSignalEndsIt)
{
    const char *name = getenv("DISPLAY");
    if (!name || !name[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    Display *display = XOpenDisplay(name);
    ASSERT_NE(display, nullptr);
    for (const char *spelling : {"-root", "--root"}) {
        SCOPED_TRACE(spelling);
        GameFolder game;
        std::string saver = MakeSaver(&game);
        ASSERT_FALSE(saver.empty());
        // xscreensaver's window, white, smaller than the screen the game is made for.
        Window lent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0,
                                          WhitePixel(display, DefaultScreen(display)));
        XMapWindow(display, lent);
        XSync(display, False);
        char hex[32];
        snprintf(hex, sizeof hex, "0x%lx", (unsigned long)lent);
        RunOptions o;
        o.program = saver;
        o.args = {spelling};
        o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", name}, {"XSCREENSAVER_WINDOW", hex}};
        int pid = 0;
        ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
        int wrong = WaitForOrange(display, lent, 30000);
        EXPECT_EQ(wrong, 0) << "pixels of the lent window that are not the game's";
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EngineRun run;
        ASSERT_EQ(WaitEngineProcess(game, pid, 20000, &run), 0);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
        std::vector<std::string> log = ReportReleaseLog(run.report);
        ASSERT_FALSE(log.empty()) << run.reportText;
        EXPECT_EQ(log.back(), "companion libraries");
        // The window is its owner's: the run leaves it standing and unchanged in size.
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(display, lent, &a));
        EXPECT_EQ(a.width, 200);
        EXPECT_EQ(a.height, 150);
        XDestroyWindow(display, lent);
        XSync(display, False);
    }
    XCloseDisplay(display);
}

TEST(ScreensaverRoot, WithoutTheLentWindowTheRunSaysSoAndEnds)
{
    const char *name = getenv("DISPLAY");
    if (!name || !name[0])
        GTEST_SKIP() << "no X server: DISPLAY is not set";
    GameFolder game;
    std::string saver = MakeSaver(&game);
    ASSERT_FALSE(saver.empty());
    struct Case {
        const char *window;  // XSCREENSAVER_WINDOW, or null: not set
        const char *said;
    } cases[] = {
        {nullptr, "XSCREENSAVER_WINDOW names no window"},
        {"", "XSCREENSAVER_WINDOW names no window"},
        {"window", "XSCREENSAVER_WINDOW names no window"},
        {"0x3fffff7", "there is no such window"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window ? c.window : "(not set)");
        RunOptions o;
        o.program = saver;
        o.args = {"-root"};
        o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", name}};
        if (c.window)
            o.env.push_back({"XSCREENSAVER_WINDOW", c.window});
        EngineRun run;
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.stderrText.find(c.said), std::string::npos) << run.stderrText;
        EXPECT_EQ(run.report["windows"].size(), 0u) << run.reportText;
    }
}

// A program of the test's own, started with fork and exec: the X server
// and xscreensaver.
struct Child {
    int pid = 0;
    ~Child() { Stop(); }
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }
};

// An X server of the test's own, so that xscreensaver's grabs and its window
// over the whole screen meet no other test. Its display name, or empty.
std::string StartXServer(Child *server)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    server->pid = fork();
    if (server->pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
               (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

// The program's path through $PATH, or empty.
std::string Which(const char *program)
{
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

int RunOn(const std::string &display, const std::vector<std::string> &argv)
{
    std::vector<std::string> with = {Which(argv[0].c_str()), "-display", display};
    with.insert(with.end(), argv.begin() + 1, argv.end());
    return RunTool(with);
}

// The number after "on window " in xscreensaver's log, where it says which
// window it gave the program it started; 0 before it has said so.
unsigned long LentWindowInLog(const std::string &log)
{
    std::string text;
    if (ReadTextFile(log, &text) != 0)
        return 0;
    size_t at = text.find(" on window 0x");
    return at == std::string::npos ? 0 : strtoul(text.c_str() + at + 11, nullptr, 16);
}

enum XscreensaverStart {
    kXscreensaverReady,
    kXscreensaverEnded,
    kXscreensaverSilent,
    kXscreensaverCannotDrop
};

// Starts xscreensaver on the display as the user uid:gid, with its settings
// in home and its output in log, and waits until it answers
// xscreensaver-command. On any result but kXscreensaverReady, *said tells
// what happened, with its log.
XscreensaverStart StartXscreensaver(Child *xscreensaver, const std::string &display, uid_t uid, gid_t gid,
                                    const std::string &home, const std::string &report,
                                    const std::string &log, std::string *said)
{
    xscreensaver->pid = fork();
    if (xscreensaver->pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            if (fchown(out, uid, gid) != 0)
                _exit(3);
            dup2(out, 1);
            dup2(out, 2);
        }
        if (getuid() != uid && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(3);
        setenv("HOME", home.c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("KOTAVE_PLATFORM", "sdl", 1);
        setenv("KOTAVE_REPORT", report.c_str(), 1);
        unsetenv("XAUTHORITY");
        unsetenv("XSCREENSAVER_WINDOW");
        execlp("xscreensaver", "xscreensaver", "-no-splash", "-verbose", (char *)nullptr);
        _exit(127);
    }
    if (xscreensaver->pid < 0) {
        xscreensaver->pid = 0;
        *said = "cannot fork";
        return kXscreensaverEnded;
    }
    for (int i = 0; i < 200; i++) {
        int status = 0;
        if (waitpid(xscreensaver->pid, &status, WNOHANG) == xscreensaver->pid) {
            xscreensaver->pid = 0;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
                return kXscreensaverCannotDrop;
            std::string text;
            ReadTextFile(log, &text);
            *said = "xscreensaver ended at its start (" +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                "); it said:\n" + text;
            return kXscreensaverEnded;
        }
        if (RunOn(display, {"xscreensaver-command", "-time"}) == 0)
            return kXscreensaverReady;
        Nap(100);
    }
    ReadTextFile(log, said);
    *said = "xscreensaver did not answer: " + *said;
    return kXscreensaverSilent;
}

TEST(ScreensaverRoot, XscreensaverRunsTheGameInItsWindowAndEndsItOnDeactivation)
{
    if (Which("xscreensaver").empty() || Which("xscreensaver-command").empty() || Which("Xvfb").empty())
        GTEST_SKIP() << "xscreensaver or Xvfb is not installed (scripts/setup.sh installs them)";
    // xscreensaver starts no program as root: as root the test hands it to
    // the unprivileged user "nobody".
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (geteuid() == 0) {
        const struct passwd *nobody = getpwnam("nobody");
        if (!nobody)
            GTEST_SKIP() << "running as root and there is no user \"nobody\" to drop to: xscreensaver "
                            "starts no program as root";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    GameFolder game;
    std::string saver = MakeSaver(&game);
    ASSERT_FALSE(saver.empty());
    std::string home = game.dir + "/home", runtime = home + "/run", report = home + "/report.json",
                log = home + "/xscreensaver.log";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    // One program, started as soon as it is asked, no lock, no fading.
    ASSERT_EQ(WriteTextFile(home + "/.xscreensaver",
                            "mode: one\nselected: 0\nlock: False\nfade: False\n"
                            "unfade: False\nsplash: False\ndpmsEnabled: False\n"
                            "timeout: 0:30:00\nprograms: " +
                                saver + " --root\n"),
              0);
    ASSERT_EQ(chmod(game.dir.c_str(), 0755), 0);
    for (const std::string &p : {home, runtime, home + "/.xscreensaver"})
        ASSERT_EQ(chown(p.c_str(), uid, gid), 0) << p;

    Child server;
    std::string display = StartXServer(&server);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // xscreensaver has been seen to end on its own within its first tenth of
    // a second, before it started anything of ours; a fresh start then comes
    // up. Only three such ends in a row fail the test.
    Child xscreensaver;
    XscreensaverStart start = kXscreensaverEnded;
    std::string said;
    for (int attempt = 0; attempt < 3 && start == kXscreensaverEnded; attempt++)
        start = StartXscreensaver(&xscreensaver, display, uid, gid, home, report, log, &said);
    if (start == kXscreensaverCannotDrop)
        GTEST_SKIP() << "cannot drop to the unprivileged user that xscreensaver needs";
    ASSERT_EQ(start, kXscreensaverReady) << said;
    ASSERT_EQ(RunOn(display, {"xscreensaver-command", "-activate"}), 0);
    unsigned long lent = 0;
    for (int i = 0; i < 2000 && !lent; i++) {
        lent = LentWindowInLog(log);
        if (!lent)
            Nap(10);
    }
    ASSERT_NE(lent, 0u) << "xscreensaver started no program";
    Display *x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(WaitForOrange(x, (Window)lent, 30000), 0)
        << "pixels of xscreensaver's window that are not the game's";
    XCloseDisplay(x);

    ASSERT_EQ(RunOn(display, {"xscreensaver-command", "-deactivate"}), 0);
    // The game writes its report as the last step of its shutdown.
    JsonValue result;
    std::string text;
    for (int i = 0; i < 2000; i++) {
        if (ReadTextFile(report, &text) == 0 && ParseJson(text, &result) == 0)
            break;
        Nap(10);
    }
    ASSERT_FALSE(text.empty()) << "the game did not end";
    EXPECT_EQ(result["exitCode"].number, 0) << text;
    EXPECT_TRUE(ReportMessageBoxes(result).empty()) << text;
    std::vector<std::string> released = ReportReleaseLog(result);
    ASSERT_FALSE(released.empty()) << text;
    EXPECT_EQ(released.back(), "companion libraries");
}

}  // namespace screensaver_root_test
