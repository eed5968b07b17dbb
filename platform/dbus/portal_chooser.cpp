// The desktop portal's file chooser (platform/dbus_chooser.h). A question
// is a call to org.freedesktop.portal.FileChooser that returns a request
// object at once; the answer comes later as that object's Response signal,
// which the bus thread hands to the waiting caller.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dbus/dbus_bus.h"
#include "platform/chooser_filters.h"
#include "platform/dbus_chooser.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace {

const char kPortal[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kChooserInterface[] = "org.freedesktop.portal.FileChooser";
const char kRequestInterface[] = "org.freedesktop.portal.Request";
const char kResponseRule[] = "type='signal',sender='org.freedesktop.portal.Desktop',"
                             "interface='org.freedesktop.portal.Request',member='Response'";
// The portal may have to be started by the bus first.
const int kCallTimeoutMs = 10000;
const int kIdleMs = 20;
const int kOwnerCheckMs = 1000;  // how often a wait makes sure the portal still runs
// The portal's answers: 0 chosen, 1 cancelled by the user, 2 ended otherwise.
const uint32_t kResponseChosen = 0;

struct ChooserState {
    std::mutex lock;  // everything below
    std::condition_variable answered;
    KtBus *bus = nullptr;
    bool busTried = false;
    bool matchAdded = false;
    std::string portalOwner;  // the portal's unique name while a question waits
    std::string waitPath;     // the request object waited for; "" none
    bool done = false;
    uint32_t response = 2;
    std::string uri;  // the first chosen one
    uint32_t questions = 0;
};

// Never destroyed: the bus thread may still deliver a signal while the
// process exits.
ChooserState &sChooser = *new ChooserState;

// ---- writing the question --------------------------------------------------------------

void AppendString(DBusMessageIter *it, const char *s)
{
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
}

// One a{sv} entry; write fills the variant.
template <typename Write>
void AppendOption(DBusMessageIter *dict, const char *key, const char *signature, Write write)
{
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    AppendString(&entry, key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    write(&variant);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

void AppendBool(DBusMessageIter *it, bool value)
{
    dbus_bool_t b = value ? TRUE : FALSE;
    dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
}

// A path as the portal takes it: bytes ended by a NUL.
void AppendPathBytes(DBusMessageIter *it, const char *path)
{
    DBusMessageIter bytes;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "y", &bytes);
    for (const char *p = path;; p++) {
        unsigned char c = (unsigned char)*p;
        dbus_message_iter_append_basic(&bytes, DBUS_TYPE_BYTE, &c);
        if (!c)
            break;
    }
    dbus_message_iter_close_container(it, &bytes);
}

// One filter, (sa(us)): glob patterns are kind 0.
void AppendFilter(DBusMessageIter *it, const ChooserFilter &f)
{
    DBusMessageIter st, list;
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st);
    AppendString(&st, f.name.c_str());
    dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "(us)", &list);
    for (const std::string &pattern : f.patterns) {
        DBusMessageIter one;
        dbus_uint32_t glob = 0;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &one);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_UINT32, &glob);
        AppendString(&one, pattern.c_str());
        dbus_message_iter_close_container(&list, &one);
    }
    dbus_message_iter_close_container(&st, &list);
    dbus_message_iter_close_container(it, &st);
}

bool IsFolder(const char *path)
{
    struct stat st;
    return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// SaveFile or OpenFile (parent window, title, options).
DBusMessage *MakeQuestion(const PlatPortalRequest *r, const std::string &token)
{
    DBusMessage *call = dbus_message_new_method_call(kPortal, kPortalPath, kChooserInterface,
                                                     r->save ? "SaveFile" : "OpenFile");
    if (!call)
        return nullptr;
    DBusMessageIter it, dict;
    dbus_message_iter_init_append(call, &it);
    // The window the chooser is modal for; "" lets the portal place it.
    AppendString(&it, r->parentWindow ? r->parentWindow : "");
    AppendString(&it, r->title ? r->title : "");
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    AppendOption(&dict, "handle_token", "s", [&](DBusMessageIter *v) { AppendString(v, token.c_str()); });
    AppendOption(&dict, "modal", "b", [](DBusMessageIter *v) { AppendBool(v, true); });
    std::vector<ChooserFilter> filters = ParseChooserFilters(r->filter);
    if (!filters.empty() && !r->directory) {
        AppendOption(&dict, "filters", "a(sa(us))", [&](DBusMessageIter *v) {
            DBusMessageIter list;
            dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
            for (const ChooserFilter &f : filters)
                AppendFilter(&list, f);
            dbus_message_iter_close_container(v, &list);
        });
        AppendOption(&dict, "current_filter", "(sa(us))",
                     [&](DBusMessageIter *v) { AppendFilter(v, filters[0]); });
    }
    if (r->save && r->currentName && r->currentName[0])
        AppendOption(&dict, "current_name", "s",
                     [&](DBusMessageIter *v) { AppendString(v, r->currentName); });
    if (r->directory)
        AppendOption(&dict, "directory", "b", [](DBusMessageIter *v) { AppendBool(v, true); });
    if (IsFolder(r->currentFolder))
        AppendOption(&dict, "current_folder", "ay",
                     [&](DBusMessageIter *v) { AppendPathBytes(v, r->currentFolder); });
    dbus_message_iter_close_container(&it, &dict);
    return call;
}

// ---- reading the answer ----------------------------------------------------------------

// The first text of the "uris" result, "" when there is none.
std::string FirstUri(DBusMessageIter *results)
{
    if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY)
        return "";
    DBusMessageIter dict;
    for (dbus_message_iter_recurse(results, &dict);
         dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant, uris;
        dbus_message_iter_recurse(&dict, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        const char *key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        if (strcmp(key, "uris") != 0 || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY)
            continue;
        dbus_message_iter_recurse(&variant, &uris);
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING)
            continue;
        const char *uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        return uri ? uri : "";
    }
    return "";
}

void OnResponse(void *, DBusMessage *signal)
{
    if (!dbus_message_is_signal(signal, kRequestInterface, "Response"))
        return;
    const char *path = dbus_message_get_path(signal);
    const char *sender = dbus_message_get_sender(signal);
    DBusMessageIter it;
    uint32_t response = 2;
    std::string uri;
    if (!dbus_message_iter_init(signal, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
        return;
    dbus_message_iter_get_basic(&it, &response);
    if (dbus_message_iter_next(&it))
        uri = FirstUri(&it);
    std::lock_guard<std::mutex> g(sChooser.lock);
    // Only the portal answers, and only for the question waiting.
    if (sChooser.waitPath.empty() || !path || !sender || sChooser.waitPath != path ||
        sChooser.portalOwner != sender)
        return;
    sChooser.response = response;
    sChooser.uri = uri;
    sChooser.done = true;
    sChooser.answered.notify_all();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A file address's local path: "file:///a%20b" is "/a b". -1 for any other
// address.
int LocalPath(const std::string &uri, std::string *path)
{
    std::string rest;
    if (uri.compare(0, 8, "file:///") == 0)
        rest = uri.substr(7);
    else if (uri.compare(0, 17, "file://localhost/") == 0)
        rest = uri.substr(16);
    else
        return -1;
    path->clear();
    for (size_t i = 0; i < rest.size(); i++) {
        if (rest[i] == '%') {
            if (i + 2 >= rest.size())
                return -1;
            int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
            if (hi < 0 || lo < 0)
                return -1;
            char c = (char)(hi * 16 + lo);
            if (c == '\0')
                return -1;
            path->push_back(c);
            i += 2;
        } else {
            path->push_back(rest[i]);
        }
    }
    return 0;
}

// ---- asking ----------------------------------------------------------------------------

// The connection and the signal match, made once.
KtBus *Bus(void)
{
    std::lock_guard<std::mutex> g(sChooser.lock);
    if (!sChooser.busTried) {
        sChooser.busTried = true;
        std::string why;
        sChooser.bus = KtBusOpen(&why);
    }
    if (sChooser.bus && !sChooser.matchAdded)
        sChooser.matchAdded = KtBusAddSignalMatch(sChooser.bus, kResponseRule, OnResponse, nullptr) == 0;
    return sChooser.matchAdded ? sChooser.bus : nullptr;
}

// A call to the bus itself with one text argument and a text answer.
int AskBus(KtBus *bus, const char *method, const char *arg, int timeoutMs, std::string *answer)
{
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", method);
    if (!call)
        return -1;
    int rc = -1;
    dbus_uint32_t flags = 0;
    bool start = strcmp(method, "StartServiceByName") == 0;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &arg, DBUS_TYPE_INVALID) &&
        (!start || dbus_message_append_args(call, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID))) {
        std::string why;
        DBusMessage *reply = KtBusCall(bus, call, timeoutMs, &why);
        if (reply) {
            const char *s = nullptr;
            if (!start && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID) &&
                s) {
                *answer = s;
                rc = 0;
            }
            if (start)
                rc = 0;
            dbus_message_unref(reply);
        }
    }
    dbus_message_unref(call);
    return rc;
}

// The portal's unique name, starting it when the bus can; "" when there is
// none.
std::string PortalOwner(KtBus *bus)
{
    std::string owner;
    if (KtBusNameHasOwner(bus, kPortal) != 1) {
        std::string unused;
        if (AskBus(bus, "StartServiceByName", kPortal, kCallTimeoutMs, &unused) != 0)
            return "";
    }
    if (AskBus(bus, "GetNameOwner", kPortal, kCallTimeoutMs, &owner) != 0)
        return "";
    return owner;
}

// The request object the portal makes for a token: our unique name without
// its colon and with "_" for ".".
std::string RequestPath(KtBus *bus, const std::string &token)
{
    std::string sender = KtBusUniqueName(bus);
    if (!sender.empty() && sender[0] == ':')
        sender.erase(0, 1);
    for (char &c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

void CloseRequest(KtBus *bus, const std::string &path)
{
    DBusMessage *close = dbus_message_new_method_call(kPortal, path.c_str(), kRequestInterface, "Close");
    if (!close)
        return;
    dbus_message_set_no_reply(close, TRUE);
    KtBusSend(bus, close);
    dbus_message_unref(close);
}

int Choose(const PlatPortalRequest *request, int (*idle)(void), std::string *path)
{
    KtBus *bus = Bus();
    if (!bus)
        return PLAT_ERR;
    std::string owner = PortalOwner(bus);
    if (owner.empty())
        return PLAT_ERR;
    std::string token;
    {
        std::lock_guard<std::mutex> g(sChooser.lock);
        token = "kotave" + std::to_string((long)getpid()) + "_" + std::to_string(++sChooser.questions);
        // Waited for before the question goes out: the answer may come
        // before the call's reply is read.
        sChooser.portalOwner = owner;
        sChooser.waitPath = RequestPath(bus, token);
        sChooser.done = false;
        sChooser.uri.clear();
    }
    DBusMessage *call = MakeQuestion(request, token);
    std::string why;
    DBusMessage *reply = call ? KtBusCall(bus, call, kCallTimeoutMs, &why) : nullptr;
    if (call)
        dbus_message_unref(call);
    const char *handle = nullptr;
    bool asked =
        reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
    std::unique_lock<std::mutex> g(sChooser.lock);
    if (asked && handle && sChooser.waitPath != handle && !sChooser.done)
        sChooser.waitPath = handle;  // a portal older than request tokens
    std::string waitPath = sChooser.waitPath;
    if (reply)
        dbus_message_unref(reply);
    if (!asked) {
        sChooser.waitPath.clear();
        return PLAT_ERR;
    }
    int sinceCheck = 0;
    int rc = PLAT_IDCANCEL;
    while (!sChooser.done) {
        if (sChooser.answered.wait_for(g, std::chrono::milliseconds(kIdleMs), [] { return sChooser.done; }))
            break;
        g.unlock();
        bool giveUp = idle && idle() != 0;
        sinceCheck += kIdleMs;
        if (!giveUp && sinceCheck >= kOwnerCheckMs) {
            // A portal that went away answers nothing any more.
            sinceCheck = 0;
            std::string now;
            giveUp = AskBus(bus, "GetNameOwner", kPortal, kCallTimeoutMs, &now) != 0 || now != owner;
        }
        if (giveUp)
            CloseRequest(bus, waitPath);
        g.lock();
        if (giveUp && !sChooser.done)
            break;
    }
    if (sChooser.done && sChooser.response == kResponseChosen && LocalPath(sChooser.uri, path) == 0)
        rc = PLAT_IDOK;
    sChooser.waitPath.clear();
    sChooser.done = false;
    return rc;
}

const PlatDbusChooser kChooser = {Choose};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PlatDbusChooser *KotaveDbusChooserOpen(void)
{
    return &kChooser;
}
