// The tray icon as a StatusNotifierItem, and the tray's menu as
// com.canonical.dbusmenu, on the session bus (platform/dbus_tray.h).
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/kt_assert.h"
#include "platform/dbus/dbus_bus.h"
#include "platform/dbus_tray.h"
#include "platform/events.h"
#include "platform/tray.h"

namespace {

// The two objects Export puts on the bus: the item answers at kItemPath through OnItemCall and the
// menu at kMenuPath through OnMenuCall. The item's Menu property points hosts at the menu path.
const char kItemPath[] = "/StatusNotifierItem";
const char kMenuPath[] = "/MenuBar";
const char kItemInterface[] = "org.kde.StatusNotifierItem";
const char kMenuInterface[] = "com.canonical.dbusmenu";
// Register uses this as both the watcher's bus name and its interface. The match rule in Export
// spells the same name out in its own text, so the two must change together.
const char kWatcher[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";
const char kProperties[] = "org.freedesktop.DBus.Properties";
// The bus daemon's own name. OnNameOwnerChanged accepts its signal only from this sender, and
// TrayRemove sends ReleaseName to it.
const char kBusName[] = "org.freedesktop.DBus";
// A standard icon name: what a host shows for a program without an icon of
// its own in the theme.
const char kProgramIconName[] = "application-x-executable";
// Only Register waits on a peer with this. A watcher that does not answer in time makes TraySet
// return PLAT_ERR.
const int kCallTimeoutMs = 2000;

// One entry of the flat menu list TraySetMenu copies in. The entry at index i is dbusmenu node i +
// 1, and node 0 is the root that holds the top-level entries.
struct MenuEntry {
    std::string label;  // UTF-8, "&" marks as the engine writes them
    // Only its low 16 bits reach the owner, in Clicked.
    uint32_t id;
    uint32_t flags;
    // Nesting level, 0 at the top. An entry's children are the entries after it that are one level
    // deeper, up to the next entry at its own level or above (see Children).
    int depth;
};

// The one tray item's state. The engine's calls (TraySet, TrayRemove, TraySetMenu) write it, and
// the handlers on the bus thread read it to answer hosts, so every access goes through lock.
struct TrayState {
    // Everything below. Held across no call to a peer; only the first show
    // asks the bus itself for our name while holding it.
    std::mutex lock;
    // Opened at most once by Export, guarded by busTried. When the first open fails it stays
    // nullptr, and every later show fails at once.
    KtBus *bus = nullptr;
    bool busTried = false;
    // Set by Export to "org.kde.StatusNotifierItem-<pid>-1". For example, pid 4321 gives
    // "org.kde.StatusNotifierItem-4321-1".
    std::string service;    // our well-known name
    // TrayRemove clears this after releasing the name, so the next TraySet requests the name
    // again. The objects and the signal match, made under busTried, are not made again.
    bool exported = false;  // the objects are on the bus
    // While this is false, PostToOwner and Clicked drop host events and Register does nothing.
    bool shown = false;     // the engine shows the icon
    // What the engine passed to TraySet, handed back unchanged by PostToOwner with each mouse
    // message.
    int owner = 0;
    uint32_t iconId = 0, callbackMessage = 0;
    // When set it holds 16 * 16 * 4 = 1024 bytes, as Pixmap builds it.
    std::vector<uint8_t> pixmap;  // 16 x 16 ARGB, bytes in network order; empty: the program's icon
    std::string tip;
    std::vector<MenuEntry> menu;
    // Starts at 1, and each TraySetMenu raises it before signalling, so the first LayoutUpdated
    // carries 2. GetLayout returns the current value with each layout.
    uint32_t menuRevision = 1;
};

// Never destroyed: the bus thread may still answer a host while the process
// exits.
TrayState &sTray = *new TrayState;
// A copy of the host passed to KotaveDbusTrayOpen. Its postMessage is the only way clicks reach
// the engine, and it is always called after sTray.lock is released.
PlatDbusHost sHost;

// Appends one value at an iterator, so the helpers below can nest containers without knowing what
// goes inside them.
typedef std::function<void(DBusMessageIter *)> Writer;

// --- writing values --------------------------------------------------------

void AppendString(DBusMessageIter *it, const std::string &s)
{
    // append_basic takes the address of a const char * and reads the text during the call, so p
    // need only live as long as s does.
    const char *p = s.c_str();
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// The signature must describe exactly what write appends: "s" for one string, "a(iiay)" for the
// picture list.
void AppendVariant(DBusMessageIter *it, const char *signature, const Writer &write)
{
    DBusMessageIter v;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
    write(&v);
    dbus_message_iter_close_container(it, &v);
}

void AppendVariantString(DBusMessageIter *it, const std::string &s)
{
    AppendVariant(it, "s", [&](DBusMessageIter *v) { AppendString(v, s); });
}

// The lambda captures value by reference. That is valid because AppendVariant calls write before
// this function returns.
void AppendVariantBool(DBusMessageIter *it, bool b)
{
    dbus_bool_t value = b ? TRUE : FALSE;
    AppendVariant(it, "b",
                  [&](DBusMessageIter *v) { dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &value); });
}

void AppendVariantInt(DBusMessageIter *it, int32_t i)
{
    dbus_int32_t value = i;
    AppendVariant(it, "i",
                  [&](DBusMessageIter *v) { dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &value); });
}

// A dictionary a{sv} of the entries `entries` writes with `entry`.
void AppendDict(DBusMessageIter *it,
                const std::function<void(const std::function<void(const char *, const Writer &)> &)> &entries)
{
    DBusMessageIter dict;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    // The function handed to entries writes one {sv} pair. Its value writer must append exactly
    // one variant, as the AppendVariant helpers do.
    entries([&](const char *key, const Writer &value) {
        DBusMessageIter e;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
        AppendString(&e, key);
        value(&e);
        dbus_message_iter_close_container(&dict, &e);
    });
    dbus_message_iter_close_container(it, &dict);
}

// The icon pictures, a(iiay): the one 16 x 16 picture, or none.
void AppendPixmaps(DBusMessageIter *it, const std::vector<uint8_t> &pixmap)
{
    DBusMessageIter array, entry, bytes;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &array);
    // An empty pixmap gives an empty picture list, and hosts then go by IconName instead.
    if (!pixmap.empty()) {
        // Width and height are both PLAT_TRAY_ICON_SIZE. The byte array that follows must hold
        // side * side * 4 bytes, which Pixmap's loop produces.
        dbus_int32_t side = PLAT_TRAY_ICON_SIZE;
        dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &side);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &side);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes);
        const uint8_t *p = pixmap.data();
        // The fixed-array append takes the address of the data pointer, not the data itself.
        dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &p, (int)pixmap.size());
        dbus_message_iter_close_container(&entry, &bytes);
        dbus_message_iter_close_container(&array, &entry);
    }
    dbus_message_iter_close_container(it, &array);
}

// --- the item ----------------------------------------------------------------

const char *const kItemProperties[] = {"Category",   "Id",      "Title",      "Status", "IconName",
                                       "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"};

// One property of the item as a variant; false for a name it lacks.
bool AppendItemProperty(DBusMessageIter *it, const std::string &name, const TrayState &s)
{
    // IconName and IconPixmap work as a pair. Without a pixmap the name is kProgramIconName and
    // the picture list is empty. With a pixmap the name is "", so the host shows the picture.
    // Title and ToolTip both read s.tip, which the caller must hold the lock for.
    if (name == "Category")
        AppendVariantString(it, "ApplicationStatus");
    else if (name == "Id")
        AppendVariantString(it, "kotave");
    else if (name == "Title")
        AppendVariantString(it, s.tip);
    else if (name == "Status")
        AppendVariantString(it, "Active");
    else if (name == "IconName")
        AppendVariantString(it, s.pixmap.empty() ? kProgramIconName : "");
    else if (name == "IconPixmap")
        AppendVariant(it, "a(iiay)", [&](DBusMessageIter *v) { AppendPixmaps(v, s.pixmap); });
    else if (name == "ToolTip")
        // (icon name, icon pictures, title, text): the tip is the title.
        AppendVariant(it, "(sa(iiay)ss)", [&](DBusMessageIter *v) {
            // An empty icon name, an empty picture list, the tip as the title and an empty text.
            DBusMessageIter st;
            dbus_message_iter_open_container(v, DBUS_TYPE_STRUCT, nullptr, &st);
            AppendString(&st, "");
            AppendPixmaps(&st, {});
            AppendString(&st, s.tip);
            AppendString(&st, "");
            dbus_message_iter_close_container(v, &st);
        });
    else if (name == "ItemIsMenu")
        AppendVariantBool(it, false);
    else if (name == "Menu")
        AppendVariant(it, "o", [](DBusMessageIter *v) {
            // Names the object exported with OnMenuCall, which a host then asks for the layout.
            const char *p = kMenuPath;
            dbus_message_iter_append_basic(v, DBUS_TYPE_OBJECT_PATH, &p);
        });
    else
        return false;
    return true;
}

// Copies the target under the lock and posts only after releasing it, so the host's postMessage
// never runs with sTray.lock held.
void PostToOwner(uint32_t mouseMessage)
{
    int owner;
    uint32_t message, id;
    {
        std::lock_guard<std::mutex> g(sTray.lock);
        if (!sTray.shown)
            return;  // a host late to learn that the icon went
        owner = sTray.owner;
        message = sTray.callbackMessage;
        id = sTray.iconId;
    }
    sHost.postMessage(owner, message, id, mouseMessage);
}

// Properties.Get and GetAll of one interface, from a function that writes
// one property by name.
DBusMessage *PropertiesCall(DBusMessage *call, const char *interface, const char *const *names, size_t count,
                            const std::function<bool(DBusMessageIter *, const std::string &)> &property)
{
    // Answers Get and GetAll for one interface. Any other call returns nullptr, which the bus
    // helper turns into UnknownMethod. The property function must append exactly one variant for a
    // name it knows, and append nothing and return false for any other name.
    const char *iface = nullptr, *name = nullptr;
    DBusMessage *reply = nullptr;
    DBusMessageIter it;
    if (dbus_message_is_method_call(call, kProperties, "Get") &&
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                              DBUS_TYPE_INVALID)) {
        // Get on another interface gets UnknownInterface. Get on this interface with a name the
        // list lacks, such as "Foo", gets UnknownProperty.
        if (std::string(iface) != interface)
            return KtBusErrorReply(call, DBUS_ERROR_UNKNOWN_INTERFACE, iface);
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &it);
        // On false nothing was appended, so the half-built reply is dropped and replaced by an
        // error.
        if (!property(&it, name)) {
            dbus_message_unref(reply);
            return KtBusErrorReply(call, DBUS_ERROR_UNKNOWN_PROPERTY, name);
        }
        return reply;
    }
    if (dbus_message_is_method_call(call, kProperties, "GetAll") &&
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID)) {
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &it);
        AppendDict(&it, [&](const std::function<void(const char *, const Writer &)> &entry) {
            // GetAll for another interface gets an empty dictionary rather than an error.
            if (std::string(iface) != interface)
                return;
            for (size_t i = 0; i < count; i++)
                entry(names[i], [&](DBusMessageIter *v) { property(v, names[i]); });
        });
        return reply;
    }
    return nullptr;
}

// Activate, ContextMenu and SecondaryActivate must carry two int32 values. These are read only to
// check the arguments. SecondaryActivate and Scroll get an empty reply and do nothing. Any other
// call falls through to the Properties handler.
DBusMessage *OnItemCall(void *, DBusMessage *call)
{
    dbus_int32_t x = 0, y = 0;
    bool activate = dbus_message_is_method_call(call, kItemInterface, "Activate");
    bool context = dbus_message_is_method_call(call, kItemInterface, "ContextMenu");
    if (activate || context || dbus_message_is_method_call(call, kItemInterface, "SecondaryActivate")) {
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y,
                                   DBUS_TYPE_INVALID))
            return KtBusErrorReply(call, DBUS_ERROR_INVALID_ARGS, "two int32 expected");
        // The engine's tray message, as a click on a Windows tray icon sends
        // it: the left button down activates, the right button up asks for
        // the menu.
        if (activate)
            PostToOwner(PLAT_MSG_LBUTTONDOWN);
        else if (context)
            PostToOwner(PLAT_MSG_RBUTTONUP);
        // An empty reply, sent only after the message has been posted.
        return dbus_message_new_method_return(call);
    }
    if (dbus_message_is_method_call(call, kItemInterface, "Scroll"))
        return dbus_message_new_method_return(call);
    // Held while property replies are built, so that TraySet on another thread cannot change tip
    // or pixmap midway. PostToOwner takes the lock itself, which is why the click branch runs
    // before this guard.
    std::lock_guard<std::mutex> g(sTray.lock);
    return PropertiesCall(
        call, kItemInterface, kItemProperties, sizeof kItemProperties / sizeof *kItemProperties,
        [](DBusMessageIter *it, const std::string &name) { return AppendItemProperty(it, name, sTray); });
}

// --- the menu --------------------------------------------------------------

// A label as dbusmenu writes it: "_" before the access letter, "__" for a
// "_", and "&&" an "&".
std::string MenuLabel(const std::string &engine)
{
    // Traced example: "&Open file_a\tCtrl+O" becomes "_Open file__a", and "A && B" becomes "A &
    // B". A lone trailing "&" still becomes "_".
    std::string out;
    for (size_t i = 0; i < engine.size(); i++) {
        char c = engine[i];
        if (c == '&' && i + 1 < engine.size() && engine[i + 1] == '&') {
            out.push_back('&');
            i++;
        } else if (c == '&') {
            out.push_back('_');
        } else if (c == '_') {
            out += "__";
        } else if (c == '\t') {
            break;  // the accelerator column has no place in a tray menu
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Node n of the menu: 0 the root, n > 0 the entry n - 1.
void AppendNodeProperties(DBusMessageIter *it, const TrayState &s, int n)
{
    // The root sends only children-display, and a separator sends only its type. Other entries
    // send a label plus only the flags they have. The caller must have checked n with ValidNode,
    // since n - 1 indexes s.menu.
    AppendDict(it, [&](const std::function<void(const char *, const Writer &)> &entry) {
        if (n == 0) {
            entry("children-display", [](DBusMessageIter *v) { AppendVariantString(v, "submenu"); });
            return;
        }
        const MenuEntry &e = s.menu[(size_t)n - 1];
        if (e.flags & PLAT_MENU_SEPARATOR) {
            entry("type", [](DBusMessageIter *v) { AppendVariantString(v, "separator"); });
            return;
        }
        entry("label", [&](DBusMessageIter *v) { AppendVariantString(v, MenuLabel(e.label)); });
        if (e.flags & PLAT_MENU_DISABLED)
            entry("enabled", [](DBusMessageIter *v) { AppendVariantBool(v, false); });
        if (e.flags & PLAT_MENU_CHECKED) {
            entry("toggle-type", [](DBusMessageIter *v) { AppendVariantString(v, "checkmark"); });
            // 1 means checked. An unchecked entry sends no toggle-type at all, so hosts draw no
            // check box for it.
            entry("toggle-state", [](DBusMessageIter *v) { AppendVariantInt(v, 1); });
        }
        // This tells the host the node has children to ask for.
        if (e.flags & PLAT_MENU_SUBMENU)
            entry("children-display", [](DBusMessageIter *v) { AppendVariantString(v, "submenu"); });
    });
}

// The children of node n: the entries one level deeper up to the end of n.
std::vector<int> Children(const TrayState &s, int n)
{
    // The scan starts at index n, the entry right after node n. Example with depths [0,1,1,0]:
    // Children(0) is {1,4}. Children(1) is {2,3}, stopping at index 3 because depth 0 is below 1.
    // Children(4) is {}.
    std::vector<int> out;
    int depth = n == 0 ? 0 : s.menu[(size_t)n - 1].depth + 1;
    for (size_t i = (size_t)n; i < s.menu.size() && s.menu[i].depth >= depth; i++)
        if (s.menu[i].depth == depth)
            out.push_back((int)i + 1);
    return out;
}

// (ia{sv}av): a node with its children to `levels` more levels (-1 all).
void AppendLayout(DBusMessageIter *it, const TrayState &s, int n, int levels)
{
    // Each child is wrapped in a variant because dbusmenu's child list is av. levels 0 gives the
    // node with an empty child list, and a negative value recurses to the full nesting depth of
    // the menu.
    DBusMessageIter st, children;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st);
    dbus_int32_t id = n;
    dbus_message_iter_append_basic(&st, DBUS_TYPE_INT32, &id);
    AppendNodeProperties(&st, s, n);
    dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "v", &children);
    if (levels != 0)
        for (int c : Children(s, n))
            AppendVariant(&children, "(ia{sv}av)",
                          [&](DBusMessageIter *v) { AppendLayout(v, s, c, levels < 0 ? -1 : levels - 1); });
    dbus_message_iter_close_container(&st, &children);
    dbus_message_iter_close_container(it, &st);
}

// Node ids run from 0 to menu.size() inclusive because entries are index + 1. With three entries,
// 0 to 3 are valid, while 4 and any negative id are not.
bool ValidNode(const TrayState &s, dbus_int32_t n) { return n >= 0 && (size_t)n <= s.menu.size(); }

// A click on node n: an enabled item posts its id's low 16 bits, as a
// Windows menu's WM_COMMAND carries it.
void Clicked(dbus_int32_t n)
{
    // Ignores the root, separators, disabled entries and submenu headers. The id is cut to 16
    // bits, so 0x12345 posts 0x2345. The message is posted after the lock is released.
    int owner;
    uint32_t id;
    {
        std::lock_guard<std::mutex> g(sTray.lock);
        if (!sTray.shown || n <= 0 || !ValidNode(sTray, n))
            return;
        const MenuEntry &e = sTray.menu[(size_t)n - 1];
        if (e.flags & (PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED | PLAT_MENU_SUBMENU))
            return;
        owner = sTray.owner;
        id = e.id & 0xFFFF;
    }
    sHost.postMessage(owner, PLAT_MSG_COMMAND, id, 0);
}

// Answered by OnMenuCall's Properties fallback.
const char *const kMenuProperties[] = {"Version", "TextDirection", "Status"};

// Event is handled before the lock is taken because Clicked takes the lock itself. Event reads
// only the node id and the event name; its data and timestamp are not read. Any event other than
// "clicked" still gets an empty reply.
DBusMessage *OnMenuCall(void *, DBusMessage *call)
{
    DBusMessage *reply = nullptr;
    DBusMessageIter it;
    if (dbus_message_is_method_call(call, kMenuInterface, "Event")) {
        DBusMessageIter args;
        dbus_int32_t n = 0;
        const char *event = nullptr;
        if (!dbus_message_iter_init(call, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INT32)
            return KtBusErrorReply(call, DBUS_ERROR_INVALID_ARGS, "(isvu) expected");
        dbus_message_iter_get_basic(&args, &n);
        if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_STRING)
            return KtBusErrorReply(call, DBUS_ERROR_INVALID_ARGS, "(isvu) expected");
        dbus_message_iter_get_basic(&args, &event);
        if (std::string(event) == "clicked")
            Clicked(n);
        return dbus_message_new_method_return(call);
    }
    std::lock_guard<std::mutex> g(sTray.lock);
    if (dbus_message_is_method_call(call, kMenuInterface, "GetLayout")) {
        // A missing depth keeps -1, which means the whole subtree. The requested property names
        // are not read, so every node carries all of its properties.
        dbus_int32_t parent = 0, depth = -1;
        DBusMessageIter args;
        if (!dbus_message_iter_init(call, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_INT32)
            return KtBusErrorReply(call, DBUS_ERROR_INVALID_ARGS, "(iias) expected");
        dbus_message_iter_get_basic(&args, &parent);
        if (dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_INT32)
            dbus_message_iter_get_basic(&args, &depth);
        // Checked before any reply is built, because AppendLayout indexes s.menu without a check
        // of its own.
        if (!ValidNode(sTray, parent))
            return KtBusErrorReply(call, DBUS_ERROR_INVALID_ARGS, "no such item");
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &it);
        dbus_uint32_t revision = sTray.menuRevision;
        dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &revision);
        AppendLayout(&it, sTray, parent, depth < 0 ? -1 : depth);
        return reply;
    }
    // Ids that name no node are skipped without an error. As with GetLayout, the property-name
    // list is not read.
    if (dbus_message_is_method_call(call, kMenuInterface, "GetGroupProperties")) {
        DBusMessageIter args, ids, out, st;
        if (!dbus_message_iter_init(call, &args) ||
            dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY ||
            dbus_message_iter_get_element_type(&args) != DBUS_TYPE_INT32)
            return KtBusErrorReply(call, DBUS_ERROR_INVALID_ARGS, "(aias) expected");
        dbus_message_iter_recurse(&args, &ids);
        reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &it);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(ia{sv})", &out);
        for (; dbus_message_iter_get_arg_type(&ids) == DBUS_TYPE_INT32; dbus_message_iter_next(&ids)) {
            dbus_int32_t n;
            dbus_message_iter_get_basic(&ids, &n);
            if (!ValidNode(sTray, n))
                continue;
            dbus_message_iter_open_container(&out, DBUS_TYPE_STRUCT, nullptr, &st);
            dbus_message_iter_append_basic(&st, DBUS_TYPE_INT32, &n);
            AppendNodeProperties(&st, sTray, n);
            dbus_message_iter_close_container(&out, &st);
        }
        dbus_message_iter_close_container(&it, &out);
        return reply;
    }
    // Replies false: the layout the host holds needs no refresh before it shows the menu, since
    // TraySetMenu already announces every change.
    if (dbus_message_is_method_call(call, kMenuInterface, "AboutToShow")) {
        reply = dbus_message_new_method_return(call);
        dbus_bool_t update = FALSE;
        dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &update, DBUS_TYPE_INVALID);
        return reply;
    }
    return PropertiesCall(call, kMenuInterface, kMenuProperties,
                          sizeof kMenuProperties / sizeof *kMenuProperties,
                          [](DBusMessageIter *v, const std::string &name) {
                              if (name == "Version")
                                  AppendVariant(v, "u", [](DBusMessageIter *u) {
                                      // The dbusmenu protocol version this menu reports.
                                      dbus_uint32_t version = 3;
                                      dbus_message_iter_append_basic(u, DBUS_TYPE_UINT32, &version);
                                  });
                              else if (name == "TextDirection")
                                  AppendVariantString(v, "ltr");
                              else if (name == "Status")
                                  AppendVariantString(v, "normal");
                              else
                                  return false;
                              return true;
                          });
}

// --- the bus ---------------------------------------------------------------

void Signal(const char *path, const char *interface, const char *member, const Writer &args = nullptr)
{
    // Does nothing before Export has opened a bus. The message is sent without waiting, and args,
    // when given, appends the signal's arguments.
    KtBus *bus = sTray.bus;
    if (!bus)
        return;
    DBusMessage *m = dbus_message_new_signal(path, interface, member);
    if (!m)
        return;
    if (args) {
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        args(&it);
    }
    KtBusSend(bus, m);
    dbus_message_unref(m);
}

// Hands our name to the watcher; 0 when it took it.
int Register(void)
{
    // Copies the name under the lock, then calls the watcher without it, because KtBusCall may
    // wait up to kCallTimeoutMs. It returns -1 when the icon is hidden, not exported, or the
    // watcher failed or did not answer.
    std::string service, why;
    {
        std::lock_guard<std::mutex> g(sTray.lock);
        if (!sTray.shown || !sTray.exported)
            return -1;
        service = sTray.service;
    }
    DBusMessage *call =
        dbus_message_new_method_call(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
    if (!call)
        return -1;
    const char *name = service.c_str();
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage *reply = KtBusCall(sTray.bus, call, kCallTimeoutMs, &why);
    dbus_message_unref(call);
    if (!reply)
        return -1;
    dbus_message_unref(reply);
    return 0;
}

// A watcher that starts after the icon is shown gets it. Only the bus itself
// says who owns a name.
void OnNameOwnerChanged(void *, DBusMessage *signal)
{
    // A non-empty new owner means a watcher appeared. An empty one means it left, which needs
    // nothing. Register itself does nothing unless the icon is shown.
    const char *sender = dbus_message_get_sender(signal);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (!sender || std::string(sender) != kBusName ||
        !dbus_message_is_signal(signal, kBusName, "NameOwnerChanged") ||
        !dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                               DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID))
        return;
    if (std::string(name) == kWatcher && after[0])
        Register();
}

// The connection, our objects and our name, made on the first show. -1 when
// there is no session bus.
int Export(void)
{
    // TraySet calls this with sTray.lock held. The bus, both objects and the signal match are made
    // only on the first try. Later calls after TrayRemove only request the name again.
    if (sTray.exported)
        return 0;
    if (!sTray.busTried) {
        sTray.busTried = true;
        std::string why;
        sTray.bus = KtBusOpen(&why);
        if (!sTray.bus)
            return -1;
        KtBusExportObject(sTray.bus, kItemPath, 0, OnItemCall, nullptr);
        KtBusExportObject(sTray.bus, kMenuPath, 0, OnMenuCall, nullptr);
        KtBusAddSignalMatch(sTray.bus,
                            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                            "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                            OnNameOwnerChanged, nullptr);
    }
    if (!sTray.bus)
        return -1;
    std::string why;
    // The same name is used on every show in this process.
    sTray.service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // On failure exported stays false, so the next TraySet tries again.
    if (KtBusRequestName(sTray.bus, sTray.service.c_str(), &why) < 0)
        return -1;
    sTray.exported = true;
    return 0;
}

// The engine's 16 x 16 BGRA picture as the item's ARGB in network order.
std::vector<uint8_t> Pixmap(const PlatPicture *icon)
{
    // A null icon gives an empty vector, which makes hosts use the theme icon. Each pixel's bytes
    // B,G,R,A become A,R,G,B, so 10,20,30,255 becomes 255,30,20,10. Rows are found through stride,
    // which may include padding.
    std::vector<uint8_t> out;
    if (!icon)
        return out;
    KT_ASSERT(icon->width == PLAT_TRAY_ICON_SIZE && icon->height == PLAT_TRAY_ICON_SIZE);
    for (int y = 0; y < icon->height; y++)
        for (int x = 0; x < icon->width; x++) {
            const uint8_t *p = icon->pixels + (size_t)y * (size_t)icon->stride + (size_t)x * 4;
            out.insert(out.end(), {p[3], p[2], p[1], p[0]});
        }
    return out;
}

// Export runs under the lock. Register runs after the lock is released, because it waits on the
// watcher.
int TraySet(int owner, uint32_t iconId, uint32_t callbackMessage, const PlatPicture *icon, const char *tip,
            int add)
{
    bool changed;
    {
        std::lock_guard<std::mutex> g(sTray.lock);
        if (Export() < 0)
            return PLAT_ERR;
        // On a first show with add set, changed is false, and hosts read the properties once the
        // item registers. On an update of a shown icon with add clear, the three signals below
        // make hosts read them again.
        changed = sTray.shown && !add;
        sTray.shown = true;
        sTray.owner = owner;
        sTray.iconId = iconId;
        sTray.callbackMessage = callbackMessage;
        sTray.pixmap = Pixmap(icon);
        sTray.tip = tip ? tip : "";
    }
    if (changed) {
        Signal(kItemPath, kItemInterface, "NewIcon");
        Signal(kItemPath, kItemInterface, "NewToolTip");
        Signal(kItemPath, kItemInterface, "NewTitle");
    }
    // Registering again is harmless, and a watcher that restarted learns of
    // the item.
    return Register() == 0 ? 0 : PLAT_ERR;
}

// ReleaseName is sent without waiting for a reply. The objects stay exported, so later host calls
// are still answered, but clicks are dropped because shown is false.
int TrayRemove(void)
{
    std::lock_guard<std::mutex> g(sTray.lock);
    if (!sTray.exported)
        return 0;
    sTray.shown = false;
    // Giving the name up is how an item leaves: the watcher sees its owner go.
    DBusError err;
    dbus_error_init(&err);
    DBusMessage *call =
        dbus_message_new_method_call(kBusName, "/org/freedesktop/DBus", kBusName, "ReleaseName");
    if (call) {
        const char *name = sTray.service.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        KtBusSend(sTray.bus, call);
        dbus_message_unref(call);
    }
    sTray.exported = false;
    return 0;
}

// Replaces the whole list. A null items pointer or a count of 0 or less gives an empty menu, and a
// null text becomes "".
int TraySetMenu(const PlatMenuItem *items, int count)
{
    uint32_t revision;
    {
        std::lock_guard<std::mutex> g(sTray.lock);
        sTray.menu.clear();
        for (int i = 0; i < count && items; i++)
            sTray.menu.push_back(
                {items[i].text ? items[i].text : "", items[i].id, items[i].flags, items[i].depth});
        // The revision is copied under the lock so the signal, sent after the lock is released,
        // carries the value this call set.
        revision = ++sTray.menuRevision;
    }
    // Parent 0 tells hosts the whole tree changed from the root down.
    Signal(kMenuPath, kMenuInterface, "LayoutUpdated", [&](DBusMessageIter *it) {
        dbus_uint32_t r = revision;
        dbus_int32_t parent = 0;
        dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &r);
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &parent);
    });
    return 0;
}

// The function table handed to the engine, in the order set, remove, set menu.
const PlatDbusTray kTray = {TraySet, TrayRemove, TraySetMenu};

}  // namespace

// Refuses a host without postMessage. Each call copies the host into sHost, replacing any earlier
// one, and returns the same table.
extern "C" __attribute__((visibility("default"))) const PlatDbusTray *
KotaveDbusTrayOpen(const PlatDbusHost *host)
{
    if (!host || !host->postMessage)
        return nullptr;
    sHost = *host;
    return &kTray;
}
