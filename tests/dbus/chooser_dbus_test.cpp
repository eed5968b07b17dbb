// The save and folder choosers of a backend without its own (SDL2), on a
// real session bus (run under dbus-run-session): a portal of the test's own
// answers the FileChooser questions of the system utility command, whose
// result element gets the chosen path in code page 932; a cancelled or
// forged answer leaves it. Without a portal, a zenity of the test's own in
// PATH is asked with an argument list; without either, the answer is
// cancelled. The portal is told window 0's X11 window as the chooser's
// parent, and window 0 takes no input while the chooser is up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dbus/dbus.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/system_utility_cmd.h"
#include "platform/backend.h"
#include "platform/events.h"
#include "platform/text.h"
#include "script/machine/variables.h"
#include "tests/support/decoded_args.h"
#include "tests/support/temp_dir.h"

namespace chooser_dbus_test {

const char kPortal[] = "org.freedesktop.portal.Desktop";
const char kChooser[] = "org.freedesktop.portal.FileChooser";
const uint32_t V_TEXT = 10;
// The save chooser's title, "保存する場所を指定してください。".
const char kSaveTitle[] =
    "\xE4\xBF\x9D\xE5\xAD\x98\xE3\x81\x99\xE3\x82\x8B\xE5\xA0\xB4\xE6\x89\x80\xE3\x82\x92"
    "\xE6\x8C\x87\xE5\xAE\x9A\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95"
    "\xE3\x81\x84\xE3\x80\x82";

// What the portal was asked.
struct Question {
    std::string method, parent, title, token, currentName, currentFolder, filterName, filterPattern;
    int directory = -1;  // -1: not given
    int modal = -1;
};

// Reads a variant's value as text (s, b, ay or the first filter's first
// pattern of a(sa(us))) into the question.
void ReadOption(const std::string &key, DBusMessageIter *variant, Question *q)
{
    int type = dbus_message_iter_get_arg_type(variant);
    if (type == DBUS_TYPE_STRING) {
        const char *s = nullptr;
        dbus_message_iter_get_basic(variant, &s);
        if (key == "handle_token")
            q->token = s;
        else if (key == "current_name")
            q->currentName = s;
    } else if (type == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t b = FALSE;
        dbus_message_iter_get_basic(variant, &b);
        if (key == "directory")
            q->directory = b ? 1 : 0;
        else if (key == "modal")
            q->modal = b ? 1 : 0;
    } else if (type == DBUS_TYPE_ARRAY && key == "current_folder") {
        DBusMessageIter bytes;
        dbus_message_iter_recurse(variant, &bytes);
        while (dbus_message_iter_get_arg_type(&bytes) == DBUS_TYPE_BYTE) {
            unsigned char c = 0;
            dbus_message_iter_get_basic(&bytes, &c);
            if (c)
                q->currentFolder.push_back((char)c);
            dbus_message_iter_next(&bytes);
        }
    } else if (type == DBUS_TYPE_ARRAY && key == "filters") {
        DBusMessageIter list, filter, patterns, pattern;
        dbus_message_iter_recurse(variant, &list);
        dbus_message_iter_recurse(&list, &filter);
        const char *name = nullptr, *glob = nullptr;
        dbus_message_iter_get_basic(&filter, &name);
        dbus_message_iter_next(&filter);
        dbus_message_iter_recurse(&filter, &patterns);
        dbus_message_iter_recurse(&patterns, &pattern);
        dbus_message_iter_next(&pattern);
        dbus_message_iter_get_basic(&pattern, &glob);
        q->filterName = name ? name : "";
        q->filterPattern = glob ? glob : "";
    }
}

// The portal: a connection of its own owning the portal's name, with a
// thread that answers FileChooser calls, then sends the Response signal.
// A second connection can forge a "chosen" answer on the same request first.
struct FakePortal {
    DBusConnection *conn = nullptr, *forger = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    uint32_t response = 0;
    std::string uri;
    bool forge = false;
    std::function<void()> whileAsked;  // before the answer: the player at window 0
    std::vector<Question> questions;

    static DBusHandlerResult Filter(DBusConnection *c, DBusMessage *m, void *data)
    {
        FakePortal *p = (FakePortal *)data;
        if (!dbus_message_is_method_call(m, kChooser, "SaveFile") &&
            !dbus_message_is_method_call(m, kChooser, "OpenFile"))
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        Question q;
        q.method = dbus_message_get_member(m);
        DBusMessageIter it, dict;
        dbus_message_iter_init(m, &it);
        const char *parent = nullptr;
        dbus_message_iter_get_basic(&it, &parent);
        q.parent = parent ? parent : "";
        dbus_message_iter_next(&it);
        const char *title = nullptr;
        dbus_message_iter_get_basic(&it, &title);
        q.title = title ? title : "";
        dbus_message_iter_next(&it);
        for (dbus_message_iter_recurse(&it, &dict);
             dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry, variant;
            dbus_message_iter_recurse(&dict, &entry);
            const char *key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            ReadOption(key, &variant, &q);
        }
        std::string sender = dbus_message_get_sender(m) + 1;
        for (char &ch : sender)
            if (ch == '.')
                ch = '_';
        std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + q.token;
        const char *handle = path.c_str();
        DBusMessage *reply = dbus_message_new_method_return(m);
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        std::lock_guard<std::mutex> g(p->lock);
        p->questions.push_back(q);
        if (p->whileAsked)
            p->whileAsked();
        if (p->forge)
            Respond(p->forger, path, 0, "file:///forged.bmp");
        Respond(c, path, p->response, p->uri);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    static void Respond(DBusConnection *c, const std::string &path, uint32_t response, const std::string &uri)
    {
        DBusMessage *signal =
            dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter it, dict, entry, variant, uris;
        dbus_message_iter_init_append(signal, &it);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &response);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
        if (!uri.empty()) {
            const char *key = "uris", *u = uri.c_str();
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
            dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &u);
            dbus_message_iter_close_container(&variant, &uris);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&it, &dict);
        dbus_connection_send(c, signal, nullptr);
        dbus_connection_flush(c);
        dbus_message_unref(signal);
    }

    bool Start()
    {
        conn = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
        forger = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
        if (!conn || !forger)
            return false;
        dbus_connection_set_exit_on_disconnect(conn, FALSE);
        dbus_connection_set_exit_on_disconnect(forger, FALSE);
        dbus_connection_add_filter(conn, Filter, this, nullptr);
        if (dbus_bus_request_name(conn, kPortal, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            return false;
        thread = std::thread([this] {
            while (!stop && dbus_connection_read_write_dispatch(conn, 50)) {
            }
        });
        return true;
    }
    ~FakePortal()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        for (DBusConnection *c : {conn, forger})
            if (c) {
                dbus_connection_close(c);
                dbus_connection_unref(c);
            }
    }
};

class ChooserBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run under dbus-run-session";
        // The headless backend without its own choosers, as SDL2 is.
        backend = *PlatHeadlessBackend();
        backend.chooseFile = nullptr;
        backend.chooseFolder = nullptr;
        ASSERT_EQ(PlatInitWith(&backend), 0);
        const char *path = getenv("PATH");
        savedPath = path ? path : "";
        // No chooser program but the test's own.
        ASSERT_EQ(mkdir(dir.Sub("bin").c_str(), 0755), 0);
        setenv("PATH", dir.Sub("bin").c_str(), 1);
        ResetSystemUtilityState();
        FreeVariables();
        gVariableCount = V_TEXT + 1;
        gVariables = (VariableRecord **)std::calloc(gVariableCount, sizeof(VariableRecord *));
        gVariables[V_TEXT] = (VariableRecord *)std::calloc(1, sizeof(VariableRecord));
        gVariables[V_TEXT]->category = 1;
        gVariables[V_TEXT]->dimensionCount = 1;
        gVariables[V_TEXT]->dimensions[0] = 1;
        AllocStringElements(V_TEXT, "", 0);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        FreeVariables();
        FreeArgDecoder();
        PlatShutdown();
    }

    // Runs a chooser sub-function with R a text element holding "keep";
    // returns what R holds after.
    static std::string Run(int64_t function, const char *t1, const char *t2 = nullptr)
    {
        SetStringVarElement(V_TEXT, 0, "keep");
        ArgsBuilder b;
        b.Int(0, function).Ref(1, V_TEXT, 0).Text(22, t1);
        if (t2)
            b.Text(23, t2);
        EXPECT_EQ(SystemUtilityFromArgs(), 0);
        return GetStringVarElement(V_TEXT, 0);
    }
    static std::string Cp932(const std::string &utf8)
    {
        std::string out;
        PlatUtf8ToCp932(utf8.c_str(), &out);
        return out;
    }

    PlatBackend backend;
    PosixTempDir dir;
    std::string savedPath;
};

TEST_F(ChooserBusTest, ThePortalAnswersTheSaveChoosers)
{
    FakePortal portal;
    ASSERT_TRUE(portal.Start());
    struct Case {
        const char *what;
        int function;
        const char *t1;
        uint32_t response;
        const char *uri;
        bool forge;
        std::string result;  // code page 932
        const char *currentName, *filterName, *filterPattern;
    } cases[] = {
        // "あ x.bmp", escaped as an address.
        {"a chosen file", 25, "shot.bmp", 0, "file:///home/u/%E3%81%82%20x.bmp", false,
         Cp932("/home/u/\xE3\x81\x82 x.bmp"), "shot.bmp", "BMP File(*.bmp)", "*.bmp"},
        {"the PNG chooser; a name with a Windows folder proposes its last part", 26, "c:\\save\\y.png", 0,
         "file://localhost/srv/y.png", false, "/srv/y.png", "y.png", "PNG File(*.png)", "*.png"},
        {"cancelled", 25, "a.bmp", 1, "", false, "keep", "a.bmp", "BMP File(*.bmp)", "*.bmp"},
        {"an address that is no local file", 25, "a.bmp", 0, "https://example.org/a.bmp", false, "keep",
         "a.bmp", "BMP File(*.bmp)", "*.bmp"},
        {"another peer's forged answer is not taken", 25, "a.bmp", 1, "", true, "keep", "a.bmp",
         "BMP File(*.bmp)", "*.bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> g(portal.lock);
            portal.questions.clear();
            portal.response = c.response;
            portal.uri = c.uri;
            portal.forge = c.forge;
        }
        EXPECT_EQ(Run(c.function, c.t1), c.result);
        std::lock_guard<std::mutex> g(portal.lock);
        ASSERT_EQ(portal.questions.size(), 1u);
        const Question &q = portal.questions[0];
        EXPECT_EQ(q.method, "SaveFile");
        EXPECT_EQ(q.title, kSaveTitle);
        EXPECT_EQ(q.currentName, c.currentName);
        EXPECT_EQ(q.filterName, c.filterName);
        EXPECT_EQ(q.filterPattern, c.filterPattern);
        EXPECT_EQ(q.directory, -1);
        EXPECT_EQ(q.modal, 1);
        EXPECT_FALSE(q.token.empty());
    }
}

TEST_F(ChooserBusTest, TheFolderChooserAsksForADirectoryFromTheStartFolder)
{
    FakePortal portal;
    ASSERT_TRUE(portal.Start());
    ASSERT_EQ(mkdir(dir.Sub("start").c_str(), 0755), 0);
    portal.uri = "file:///data/games";
    EXPECT_EQ(Run(21000, dir.Sub("start").c_str(), "Pick"), "/data/games");
    {
        std::lock_guard<std::mutex> g(portal.lock);
        ASSERT_EQ(portal.questions.size(), 1u);
        const Question &q = portal.questions[0];
        EXPECT_EQ(q.method, "OpenFile");
        EXPECT_EQ(q.directory, 1);
        EXPECT_EQ(q.title, "Pick");
        EXPECT_EQ(q.currentFolder, dir.Sub("start"));
        EXPECT_TRUE(q.filterName.empty());
        portal.questions.clear();
        portal.response = 1;
    }
    // Cancelled, the folder chooser gives the empty text; a start folder
    // that does not exist is not given.
    EXPECT_EQ(Run(21000, dir.Sub("gone").c_str(), "Pick"), "");
    std::lock_guard<std::mutex> g(portal.lock);
    ASSERT_EQ(portal.questions.size(), 1u);
    EXPECT_TRUE(portal.questions[0].currentFolder.empty());
}

TEST_F(ChooserBusTest, TheChooserIsModalForWindow0)
{
    FakePortal portal;
    ASSERT_TRUE(portal.Start());
    portal.uri = "file:///data/a.bmp";
    // A window system's window for window 0, and none for the others.
    backend.windowX11Id = [](int index, uint64_t *xid) {
        if (index != 0)
            return (int)PLAT_ERR_UNSUPPORTED;
        *xid = 0x3c00007;
        return 0;
    };
    // Meanwhile the player clicks, types, turns the wheel and presses the
    // caption of window 0, which is also repainted and asked to close.
    const uint32_t input[] = {PLAT_MSG_LBUTTONDOWN,  PLAT_MSG_LBUTTONUP,  PLAT_MSG_RBUTTONDOWN,
                              PLAT_MSG_MOUSEMOVE,    PLAT_MSG_MOUSEWHEEL, PLAT_MSG_KEYDOWN,
                              PLAT_MSG_CHAR,         PLAT_MSG_KEYUP,      PLAT_MSG_SYSKEYDOWN,
                              PLAT_MSG_NCLBUTTONDOWN};
    std::unique_lock<std::mutex> g(portal.lock);
    portal.whileAsked = [&] {
        for (uint32_t m : input)
            PlatPostMessage(0, m, 0x41, 0);
        PlatPostMessage(0, PLAT_MSG_PAINT, 0, 0);
        PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE, 0);
        PlatPostMessage(1, PLAT_MSG_KEYDOWN, 0x42, 0);  // another window is no owner
    };
    g.unlock();
    PlatClearMessages();
    PlatPostMessage(0, PLAT_MSG_KEYDOWN, 0x43, 0);  // before the chooser
    EXPECT_EQ(Run(25, "a.bmp"), "/data/a.bmp");
    PlatPostMessage(0, PLAT_MSG_KEYDOWN, 0x44, 0);  // after it
    std::vector<std::pair<int, uint32_t>> got;
    PlatMessage m;
    while (PlatPeekMessage(&m, 1))
        got.push_back({m.window, m.message});
    EXPECT_EQ(got,
              (std::vector<std::pair<int, uint32_t>>{{0, PLAT_MSG_KEYDOWN},
                                                     {0, PLAT_MSG_PAINT},
                                                     {0, PLAT_MSG_SYSCOMMAND},
                                                     {1, PLAT_MSG_KEYDOWN},
                                                     {0, PLAT_MSG_KEYDOWN}}));
    // The portal's parent: "x11:" and the window in hex; without a window
    // system's window, none.
    backend.windowX11Id = nullptr;
    g.lock();
    portal.whileAsked = nullptr;
    g.unlock();
    EXPECT_EQ(Run(21000, "", "Pick"), "/data/a.bmp");
    g.lock();
    ASSERT_EQ(portal.questions.size(), 2u);
    EXPECT_EQ(portal.questions[0].parent, "x11:3c00007");
    EXPECT_EQ(portal.questions[1].parent, "");
}

// Writes an executable script into the test's PATH folder.
void WriteProgram(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
}

TEST_F(ChooserBusTest, WithoutAPortalZenityIsAskedElseTheAnswerIsCancelled)
{
    // Neither a portal nor a chooser program.
    EXPECT_EQ(Run(25, "a.bmp"), "keep");
    EXPECT_EQ(Run(21000, "", "Pick"), "");

    // zenity prints the path; its arguments, one a line, tell how it was
    // asked: each reaches it whole, without a shell.
    std::string args = dir.Sub("args.txt");
    WriteProgram(dir.Sub("bin/zenity"),
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args +
                     "'\nprintf '/chosen/it'\"'\"'s \\343\\201\\202.bmp\\n'\n");
    EXPECT_EQ(Run(25, "my \"shot\".bmp"), Cp932("/chosen/it's \xE3\x81\x82.bmp"));
    std::ifstream in(args);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"--file-selection", std::string("--title=") + kSaveTitle, "--save",
                                        "--confirm-overwrite", "--filename=my \"shot\".bmp",
                                        "--file-filter=BMP File(*.bmp) | *.bmp"}));

    // Over a window of the window system, zenity is attached to it.
    backend.windowX11Id = [](int, uint64_t *xid) {
        *xid = 0x3c00007;
        return 0;
    };
    EXPECT_EQ(Run(21000, "", "Pick"), Cp932("/chosen/it's \xE3\x81\x82.bmp"));
    std::ifstream attached(args);
    lines.clear();
    for (std::string line; std::getline(attached, line);)
        lines.push_back(line);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{"--file-selection", "--title=Pick", "--directory", "--attach=62914567"}));
    backend.windowX11Id = nullptr;

    // A zenity that was cancelled (status 1) leaves R.
    WriteProgram(dir.Sub("bin/zenity"), "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(Run(26, "b.png"), "keep");
}

}  // namespace chooser_dbus_test
