// The tray icon as a StatusNotifierItem on a real session bus (run under
// dbus-run-session): a watcher of the test's own sees the item register,
// reads its picture and its tip, and drives it as a tray host does; the
// exported menu shows the tray's set and a click posts the item's id; what
// a host sends wrongly posts nothing.
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/dbus_tray.h"
#include "platform/events.h"
#include "platform/tray.h"

namespace tray_dbus_test {

// Serves both as the bus name the watcher asks for and as the interface its filter matches, so
// items that register with this name reach Filter.
const char kWatcher[] = "org.kde.StatusNotifierWatcher";
// Passed to every set call; the tests expect it back as the wParam of each tray message the host's
// clicks post.
const uint32_t kIconId = 7;

// A StatusNotifierWatcher of the test's own, on a connection of its own with
// a thread that answers RegisterStatusNotifierItem.
struct Watcher {
    // A private connection of the watcher's own, so closing it in the destructor leaves any shared
    // session connection open.
    DBusConnection *conn = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::string> registered;  // the services, in order

    // Answers only RegisterStatusNotifierItem and returns NOT_YET_HANDLED for anything else,
    // leaving other messages to libdbus. The service string is recorded only when one was read,
    // and the caller always gets a reply: a method return when the argument is a string,
    // InvalidArgs otherwise.
    static DBusHandlerResult Filter(DBusConnection *c, DBusMessage *m, void *data)
    {
        Watcher *w = (Watcher *)data;
        if (!dbus_message_is_method_call(m, kWatcher, "RegisterStatusNotifierItem"))
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const char *service = nullptr;
        DBusMessage *reply = dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID)
            ? dbus_message_new_method_return(m)
            : dbus_message_new_error(m, DBUS_ERROR_INVALID_ARGS, "s expected");
        // Taken under the lock because the dispatch thread appends here while the test thread
        // reads in WaitRegistered.
        if (service) {
            std::lock_guard<std::mutex> g(w->lock);
            w->registered.push_back(service);
        }
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // Returns false if the bus can't be reached or the name is already owned, since DO_NOT_QUEUE
    // refuses to wait in line. The filter is added before the name is requested, so a registration
    // that arrives as soon as the name is owned is still answered.
    bool Start()
    {
        conn = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
        if (!conn)
            return false;
        // Without this, a bus that goes away would make libdbus end the whole test process.
        dbus_connection_set_exit_on_disconnect(conn, FALSE);
        dbus_connection_add_filter(conn, Filter, this, nullptr);
        if (dbus_bus_request_name(conn, kWatcher, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            return false;
        thread = std::thread([this] {
            // The 50 ms timeout bounds how long the loop can wait before it sees stop again. It
            // also ends when dispatch returns false, as it does on a closed connection.
            while (!stop && dbus_connection_read_write_dispatch(conn, 50)) {
            }
        });
        return true;
    }
    ~Watcher()
    {
        // The thread must be stopped and joined before the connection is closed and unreferenced,
        // because the loop still uses conn.
        stop = true;
        if (thread.joinable())
            thread.join();
        if (conn) {
            dbus_connection_close(conn);
            dbus_connection_unref(conn);
        }
    }
    std::string WaitRegistered(size_t count)
    {
        // Polls every 10 ms, up to 500 times (about 5 s). It returns the latest service once at
        // least count have registered, or an empty string on timeout, which the tests assert
        // against.
        for (int i = 0; i < 500; i++) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (registered.size() >= count)
                    return registered.back();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    // A call to the item; the reply (unref it) or nullptr with *error.
    DBusMessage *Call(DBusMessage *m, std::string *error = nullptr)
    {
        // Takes ownership of m and unreferences it whether or not the call succeeds. The error
        // name is copied out before dbus_error_free releases it, and a call blocks for at most
        // 2000 ms.
        DBusError err;
        dbus_error_init(&err);
        DBusMessage *reply = dbus_connection_send_with_reply_and_block(conn, m, 2000, &err);
        if (!reply && error)
            *error = err.name ? err.name : "";
        dbus_error_free(&err);
        dbus_message_unref(m);
        return reply;
    }
};

// The messages the engine's queue holds.
std::vector<PlatMessage> Drain()
{
    // Keeps taking messages until PlatPeekMessage returns zero. Tests call this once before an
    // action to empty the queue, and once after it, so they count only what that action posted.
    std::vector<PlatMessage> out;
    PlatMessage m;
    while (PlatPeekMessage(&m, 1))
        out.push_back(m);
    return out;
}

// Reads a property of the item into the iterator over its variant's value.
DBusMessage *GetProperty(Watcher *w, const std::string &service, const char *path, const char *iface,
                         const char *name, DBusMessageIter *value)
{
    // Properties.Get replies with one variant, and value is left pointing inside it. The caller
    // must therefore keep the returned reply until it has read value, then unreference it. Returns
    // nullptr if the call failed.
    DBusMessage *m =
        dbus_message_new_method_call(service.c_str(), path, "org.freedesktop.DBus.Properties", "Get");
    dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage *reply = w->Call(m);
    if (!reply)
        return nullptr;
    DBusMessageIter it;
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_recurse(&it, value);
    return reply;
}

// The labels of a dbusmenu layout (ia{sv}av), depth first, each with its id.
void WalkLayout(DBusMessageIter *node, std::vector<std::pair<int, std::string>> *out)
{
    // Each node is a struct of id, property dict and an array of child variants. The label starts
    // as "-", so an item with neither label nor type shows "-". "type" overwrites the label the
    // same way "label" does, which turns a separator into "separator".
    DBusMessageIter st, props, children;
    dbus_message_iter_recurse(node, &st);
    dbus_int32_t id;
    dbus_message_iter_get_basic(&st, &id);
    dbus_message_iter_next(&st);
    dbus_message_iter_recurse(&st, &props);
    std::string label = "-";
    for (; dbus_message_iter_get_arg_type(&props) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&props)) {
        DBusMessageIter e, v;
        dbus_message_iter_recurse(&props, &e);
        const char *key;
        dbus_message_iter_get_basic(&e, &key);
        dbus_message_iter_next(&e);
        dbus_message_iter_recurse(&e, &v);
        std::string k = key;
        if (k == "label" || k == "type") {
            const char *s;
            dbus_message_iter_get_basic(&v, &s);
            label = s;
        } else if (k == "enabled") {
            label += "[grey]";
        } else if (k == "toggle-state") {
            label += "[checked]";
        }
    }
    out->push_back({id, label});
    dbus_message_iter_next(&st);
    dbus_message_iter_recurse(&st, &children);
    // Each child is a variant around a struct, and it is walked before its next sibling. The
    // output is therefore in pre-order: the parent first, then its subtree.
    for (; dbus_message_iter_get_arg_type(&children) == DBUS_TYPE_VARIANT;
         dbus_message_iter_next(&children)) {
        DBusMessageIter v;
        dbus_message_iter_recurse(&children, &v);
        WalkLayout(&v, out);
    }
}

class TrayBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipped, and tray left null, when no session bus address is set. TearDown tests tray for
        // this reason.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: the dbus tests run under dbus-run-session";
        ASSERT_EQ(PlatInitWith(PlatHeadlessBackend()), 0);
        // Clears posts left by earlier tests, so each test's Drain sees only its own.
        PlatClearMessages();
        tray = PlatDbusTrayOpen();
        ASSERT_NE(tray, nullptr);
    }
    void TearDown() override
    {
        if (tray)
            tray->remove();
        PlatShutdown();
    }

    // A 16 x 16 BGRA picture whose every pixel differs.
    static std::vector<uint8_t> Icon()
    {
        // Bytes go in B, G, R, A order, with B = x*16, G = y*16, R = 0x80 and A = 0xF0 + x. For
        // example, pixel x=3, y=2 is {48, 32, 128, 243}. The (B, G) pair alone makes each pixel
        // unique.
        std::vector<uint8_t> px;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                px.insert(px.end(), {(uint8_t)(x * 16), (uint8_t)(y * 16), 0x80, (uint8_t)(0xF0 + x % 16)});
        return px;
    }

    const PlatDbusTray *tray = nullptr;
};

TEST_F(TrayBusTest, AWatcherSeesTheItemAndItsHostDrivesIt)
{
    std::vector<uint8_t> icon = Icon();
    // A stride of 64 bytes is 16 pixels of 4 bytes, with no padding.
    PlatPicture pic = {icon.data(), 16, 16, 64};
    // No watcher yet: the icon is absent, as a refused tray call leaves it.
    EXPECT_LT(tray->set(0, kIconId, PLAT_MSG_TRAY, &pic, "first tip", 1), 0);
    // A watcher that starts later gets the item by itself.
    Watcher w;
    ASSERT_TRUE(w.Start());
    // The item registers as soon as a watcher owns the name, with no further set call.
    std::string service = w.WaitRegistered(1);
    ASSERT_FALSE(service.empty());
    // A second show changes the item and registers it again.
    EXPECT_EQ(tray->set(0, kIconId, PLAT_MSG_TRAY, &pic, "the tip", 0), 0);

    DBusMessageIter v, st, bytes;
    DBusMessage *r =
        GetProperty(&w, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap", &v);
    ASSERT_NE(r, nullptr);
    // IconPixmap is an array of (width, height, bytes) structs, and only the first struct is read.
    ASSERT_EQ(dbus_message_iter_get_arg_type(&v), DBUS_TYPE_ARRAY);
    dbus_message_iter_recurse(&v, &st);
    DBusMessageIter fields;
    dbus_message_iter_recurse(&st, &fields);
    dbus_int32_t width = 0, height = 0;
    dbus_message_iter_get_basic(&fields, &width);
    dbus_message_iter_next(&fields);
    dbus_message_iter_get_basic(&fields, &height);
    dbus_message_iter_next(&fields);
    dbus_message_iter_recurse(&fields, &bytes);
    const uint8_t *argb = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&bytes, &argb, &n);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // 16 * 16 pixels * 4 bytes = 1024.
    ASSERT_EQ(n, 16 * 16 * 4);
    // ARGB in network order from the engine's BGRA.
    for (int i = 0; i < 256; i++) {
        const uint8_t *b = &icon[(size_t)i * 4], *a = argb + (size_t)i * 4;
        // The bytes are reversed per pixel. Pixel 0 is BGRA {0, 0, 0x80, 0xF0}, so it must arrive
        // as ARGB {0xF0, 0x80, 0, 0}.
        ASSERT_TRUE(a[0] == b[3] && a[1] == b[2] && a[2] == b[1] && a[3] == b[0]) << "pixel " << i;
    }
    dbus_message_unref(r);
    r = GetProperty(&w, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip", &v);
    ASSERT_NE(r, nullptr);
    // ToolTip is (icon name, pixmaps, title, text); skipping two fields lands on the title.
    dbus_message_iter_recurse(&v, &fields);
    dbus_message_iter_next(&fields);
    dbus_message_iter_next(&fields);
    const char *title = "";
    dbus_message_iter_get_basic(&fields, &title);
    EXPECT_STREQ(title, "the tip");
    dbus_message_unref(r);

    // The host's clicks reach the owner as the tray message.
    struct Click {
        // Pairs each host method with the mouse code expected in lParam. The x=10, y=20 position
        // sent with the call is not expected in the message.
        const char *method;
        int64_t mouse;
    } clicks[] = {{"Activate", PLAT_MSG_LBUTTONDOWN}, {"ContextMenu", PLAT_MSG_RBUTTONUP}};
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.method);
        Drain();
        DBusMessage *m = dbus_message_new_method_call(service.c_str(), "/StatusNotifierItem",
                                                      "org.kde.StatusNotifierItem", c.method);
        dbus_int32_t x = 10, y = 20;
        dbus_message_append_args(m, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID);
        DBusMessage *reply = w.Call(m);
        ASSERT_NE(reply, nullptr);
        dbus_message_unref(reply);
        std::vector<PlatMessage> got = Drain();
        ASSERT_EQ(got.size(), 1u);
        // Window 0 is the owner passed to set.
        EXPECT_EQ(got[0].window, 0);
        EXPECT_EQ(got[0].message, (uint32_t)PLAT_MSG_TRAY);
        EXPECT_EQ(got[0].wParam, kIconId);
        EXPECT_EQ(got[0].lParam, c.mouse);
    }

    // Removed, the item gives its name up and posts nothing more.
    EXPECT_EQ(tray->remove(), 0);
    // Polls up to 100 times at 10 ms (about 1 s), because the bus may report the name as released
    // only after remove returns.
    for (int i = 0; i < 100 && dbus_bus_name_has_owner(w.conn, service.c_str(), nullptr); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(dbus_bus_name_has_owner(w.conn, service.c_str(), nullptr));
}

TEST_F(TrayBusTest, TheExportedMenuShowsTheSetAndAClickPostsItsId)
{
    // Nodes are numbered 1 to 5 in array order, with 0 as the root. The labels are expected to be
    // rewritten: "&" becomes "_", "_" becomes "__" and "&&" becomes "&". Id 70000 needs more than
    // 16 bits.
    const PlatMenuItem items[] = {
        {"&Save", 70000, 0, 0},
        {"", 0, PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, 0},
        {"&Grey", 5, PLAT_MENU_DISABLED, 0},
        {"Sub", 0, PLAT_MENU_SUBMENU, 0},
        {"In_side && out", 6, PLAT_MENU_CHECKED, 1},
    };
    // The menu is set before any watcher exists; the layout read later must still show it.
    ASSERT_EQ(tray->setMenu(items, 5), 0);
    Watcher w;
    ASSERT_TRUE(w.Start());
    std::vector<uint8_t> icon = Icon();
    PlatPicture pic = {icon.data(), 16, 16, 64};
    ASSERT_EQ(tray->set(0, kIconId, PLAT_MSG_TRAY, &pic, "tip", 1), 0);
    std::string service = w.WaitRegistered(1);
    ASSERT_FALSE(service.empty());

    DBusMessage *m =
        dbus_message_new_method_call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout");
    // Parent 0 with depth -1 asks for the whole tree, and the empty array asks for all properties.
    dbus_int32_t parent = 0, depth = -1;
    DBusMessageIter it, names;
    dbus_message_iter_init_append(m, &it);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &parent);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &depth);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &names);
    dbus_message_iter_close_container(&it, &names);
    DBusMessage *reply = w.Call(m);
    ASSERT_NE(reply, nullptr);
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_next(&it);  // the revision
    std::vector<std::pair<int, std::string>> layout;
    // The reply is (revision, root struct), so after skipping the revision the iterator is on the
    // root node.
    WalkLayout(&it, &layout);
    dbus_message_unref(reply);
    // The separator shows no [grey] even though its flags include disabled. Per WalkLayout, this
    // means its properties carry no "enabled" key.
    std::vector<std::pair<int, std::string>> expected = {
        {0, "-"},           {1, "_Save"}, {2, "separator"},
        {3, "_Grey[grey]"}, {4, "Sub"},   {5, "In__side & out[checked]"},
    };
    EXPECT_EQ(layout, expected);

    // Only a click on an enabled item posts, with the id's low 16 bits;
    // other events, greyed items, submenus and unknown ids post nothing.
    struct Event {
        // Node 1 is the enabled "Save", 3 is greyed, 4 is the submenu, 2 is the separator, 99 and
        // -1 are not in the menu, and 5 is the checked item with id 6.
        int node;
        const char *event;
        size_t posts;
    } events[] = {{1, "clicked", 1}, {1, "hovered", 0},  {3, "clicked", 0},  {4, "clicked", 0},
                  {2, "clicked", 0}, {99, "clicked", 0}, {-1, "clicked", 0}, {5, "clicked", 1}};
    for (const Event &e : events) {
        SCOPED_TRACE(e.node);
        Drain();
        m = dbus_message_new_method_call(service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event");
        dbus_message_iter_init_append(m, &it);
        dbus_int32_t node = e.node;
        dbus_uint32_t time = 0;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &node);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &e.event);
        DBusMessageIter v;
        dbus_int32_t zero = 0;
        // Event takes (id, event name, variant data, timestamp); the data is a dummy int32 zero.
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "i", &v);
        dbus_message_iter_append_basic(&v, DBUS_TYPE_INT32, &zero);
        dbus_message_iter_close_container(&it, &v);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &time);
        reply = w.Call(m);
        ASSERT_NE(reply, nullptr);
        dbus_message_unref(reply);
        std::vector<PlatMessage> got = Drain();
        ASSERT_EQ(got.size(), e.posts);
        if (e.posts) {
            EXPECT_EQ(got[0].message, (uint32_t)PLAT_MSG_COMMAND);
            // The item's id is posted as wParam, and 70000 & 0xFFFF = 4464.
            EXPECT_EQ(got[0].wParam, e.node == 1 ? 70000u & 0xFFFF : 6u);
        }
    }
}

TEST_F(TrayBusTest, CallsWithWrongArgumentsAreRefusedAndPostNothing)
{
    Watcher w;
    ASSERT_TRUE(w.Start());
    // With no picture, the item is expected to fall back to an icon name, which is checked at the
    // end.
    ASSERT_EQ(tray->set(0, kIconId, PLAT_MSG_TRAY, nullptr, "tip", 1), 0);
    std::string service = w.WaitRegistered(1);
    ASSERT_FALSE(service.empty());
    Drain();
    // Every call carries a single string "not a number". Activate expects two ints, Event and
    // GetLayout expect other signatures, and Explode is not a method. For the unknown path, only
    // the absence of a reply is checked.
    struct Bad {
        const char *path, *iface, *method;
        const char *error;
    } bad[] = {
        {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", DBUS_ERROR_INVALID_ARGS},
        {"/StatusNotifierItem", "org.kde.StatusNotifierItem", "Explode", DBUS_ERROR_UNKNOWN_METHOD},
        {"/MenuBar", "com.canonical.dbusmenu", "Event", DBUS_ERROR_INVALID_ARGS},
        {"/MenuBar", "com.canonical.dbusmenu", "GetLayout", DBUS_ERROR_INVALID_ARGS},
        {"/Elsewhere", "org.kde.StatusNotifierItem", "Activate", nullptr},  // whatever libdbus says
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.method);
        DBusMessage *m = dbus_message_new_method_call(service.c_str(), b.path, b.iface, b.method);
        const char *text = "not a number";
        dbus_message_append_args(m, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        std::string error;
        DBusMessage *reply = w.Call(m, &error);
        EXPECT_EQ(reply, nullptr);
        if (reply)
            dbus_message_unref(reply);
        if (b.error) {
            EXPECT_EQ(error, b.error);
        }
    }
    // None of the refused calls may have posted to the queue.
    EXPECT_TRUE(Drain().empty());
    // The program's icon: no pictures, a standard icon name.
    DBusMessageIter v;
    DBusMessage *r =
        GetProperty(&w, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconName", &v);
    ASSERT_NE(r, nullptr);
    const char *name = "";
    dbus_message_iter_get_basic(&v, &name);
    EXPECT_STRNE(name, "");
    dbus_message_unref(r);
}

}  // namespace tray_dbus_test
