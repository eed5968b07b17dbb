// The session bus helper: a private connection and its dispatch thread.
#include "platform/dbus/dbus_bus.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/kt_assert.h"

// Wraps a private session-bus connection: KtBusOpen connects, installs the signal filter and
// starts a thread that reads, writes and dispatches in 100 ms waits until KtBusClose sets stop and
// joins it. Signal matches and exported objects are heap records kept in the bus's vectors and
// freed only at close, so the pointers libdbus holds stay valid while the connection lives. Method
// calls on exported objects reach their handler only from peers of the same Unix user, asked of
// the bus once per sender and cached; the mutex guards both vectors and that cache.
struct KtBusMatch {
    std::string rule;
    KtBusSignalFn fn;
    void *user;
};

struct KtBusObject {
    KtBusMethodFn fn;
    void *user;
    KtBus *bus;
};

struct KtBus {
    DBusConnection *conn;
    std::thread thread;
    std::atomic<bool> stop;
    std::mutex lock;  // matches and the peers' users
    std::vector<KtBusMatch *> matches;
    std::vector<KtBusObject *> objects;
    std::map<std::string, bool> peerIsOurs;  // unique name -> same user
};

namespace {

// Whether a peer runs as this process's user, asked of the bus once per
// unique name (unique names are never reused within a bus's life).
bool PeerIsOurs(KtBus *bus, const char *sender)
{
    if (!sender)
        return false;
    {
        // The lock is dropped before asking the bus, so a call that blocks for up to 2000 ms does
        // not hold up matches, exports or other lookups.
        std::lock_guard<std::mutex> g(bus->lock);
        auto it = bus->peerIsOurs.find(sender);
        if (it != bus->peerIsOurs.end())
            return it->second;
    }
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetConnectionUnixUser");
    bool ours = false;
    if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &sender, DBUS_TYPE_INVALID)) {
        std::string why;
        DBusMessage *reply = KtBusCall(bus, call, 2000, &why);
        // No reply or a reply of the wrong type leaves ours false, so an unknown peer counts as
        // foreign, and that answer is cached like any other.
        dbus_uint32_t uid = 0;
        if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &uid, DBUS_TYPE_INVALID))
            ours = uid == (dbus_uint32_t)getuid();
        if (reply)
            dbus_message_unref(reply);
    }
    if (call)
        dbus_message_unref(call);
    std::lock_guard<std::mutex> g(bus->lock);
    bus->peerIsOurs[sender] = ours;
    return ours;
}

DBusHandlerResult OnObjectMessage(DBusConnection *, DBusMessage *message, void *data)
{
    // The KtBusObject that KtBusExportObject registered with this path.
    KtBusObject *object = (KtBusObject *)data;
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage *reply;
    if (!PeerIsOurs(object->bus, dbus_message_get_sender(message)))
        reply = KtBusErrorReply(message, DBUS_ERROR_ACCESS_DENIED, "not a peer of this user");
    else
        reply = object->fn(object->user, message);
    // A foreign caller gets access denied without its handler running; a handler that returns
    // nullptr gets unknown method.
    if (!reply)
        reply = KtBusErrorReply(message, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    if (reply) {
        // The reply is built and freed even when the caller asked for none; it is only not sent.
        if (!dbus_message_get_no_reply(message))
            dbus_connection_send(object->bus->conn, reply, nullptr);
        dbus_message_unref(reply);
    }
    // Handled for every method call, so libdbus adds no reply of its own.
    return DBUS_HANDLER_RESULT_HANDLED;
}

// Signals: every match whose rule libdbus found matching gets them; the
// rules name their senders, and the bus delivers only what a rule asked for
// (or what was sent to us directly, which a handler checks by itself).
DBusHandlerResult OnFilter(DBusConnection *, DBusMessage *message, void *data)
{
    KtBus *bus = (KtBus *)data;
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // Copied by value under the lock and called without it, so a handler may add matches or take
    // the lock itself without deadlocking.
    std::vector<KtBusMatch> matches;
    {
        std::lock_guard<std::mutex> g(bus->lock);
        for (KtBusMatch *m : bus->matches)
            matches.push_back(*m);
    }
    for (const KtBusMatch &m : matches)
        m.fn(m.user, message);
    // Not yet handled, so other filters and object handlers still see the signal.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Dispatch(KtBus *bus)
{
    // read_write_dispatch returns false once the connection is disconnected, which also ends the
    // thread; the 100 ms wait bounds how long KtBusClose waits after setting stop.
    while (!bus->stop.load() && dbus_connection_read_write_dispatch(bus->conn, 100)) {
    }
}

}  // namespace

KtBus *KtBusOpen(std::string *why)
{
    // Thread support must be on before the connection is used from both the dispatch thread and
    // callers.
    dbus_threads_init_default();
    DBusError err;
    dbus_error_init(&err);
    // A private connection is not shared with other libdbus users in the process and must be
    // closed by its owner, as KtBusClose does.
    DBusConnection *conn = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!conn) {
        *why = err.message ? err.message : "no session bus";
        dbus_error_free(&err);
        return nullptr;
    }
    // The program goes on when the bus goes away.
    dbus_connection_set_exit_on_disconnect(conn, FALSE);
    KtBus *bus = new KtBus();
    bus->conn = conn;
    bus->stop = false;
    // The filter is in place before the thread starts, so no signal is dispatched without it.
    dbus_connection_add_filter(conn, OnFilter, bus, nullptr);
    bus->thread = std::thread(Dispatch, bus);
    return bus;
}

void KtBusClose(KtBus *bus)
{
    if (!bus)
        return;
    // The thread is joined before the connection closes and the records are freed, since it may be
    // running a handler that uses them.
    bus->stop = true;
    if (bus->thread.joinable())
        bus->thread.join();
    dbus_connection_close(bus->conn);
    dbus_connection_unref(bus->conn);
    for (KtBusMatch *m : bus->matches)
        delete m;
    for (KtBusObject *o : bus->objects)
        delete o;
    delete bus;
}

const char *KtBusUniqueName(KtBus *bus) { return dbus_bus_get_unique_name(bus->conn); }

// Blocks up to timeoutMs; the caller unrefs a returned reply, and on nullptr *why holds libdbus's
// message or "no reply".
DBusMessage *KtBusCall(KtBus *bus, DBusMessage *call, int timeoutMs, std::string *why)
{
    DBusError err;
    dbus_error_init(&err);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(bus->conn, call, timeoutMs, &err);
    if (!reply) {
        *why = err.message ? err.message : "no reply";
        dbus_error_free(&err);
    }
    return reply;
}

int KtBusSend(KtBus *bus, DBusMessage *message)
{
    if (!dbus_connection_send(bus->conn, message, nullptr))
        return -1;
    // Flushed here, so the message leaves before return instead of at the dispatch thread's next
    // pass.
    dbus_connection_flush(bus->conn);
    return 0;
}

int KtBusRequestName(KtBus *bus, const char *name, std::string *why)
{
    DBusError err;
    dbus_error_init(&err);
    // With DO_NOT_QUEUE a name owned by another connection fails at once instead of waiting in
    // line; already owning it counts as success.
    int rc = dbus_bus_request_name(bus->conn, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
    if (rc != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && rc != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
        *why = err.message ? err.message : "the name is taken";
        dbus_error_free(&err);
        return -1;
    }
    return 0;
}

int KtBusNameHasOwner(KtBus *bus, const char *name)
{
    DBusError err;
    dbus_error_init(&err);
    // Answers -1 on error, else 1 when the name has an owner and 0 when not.
    dbus_bool_t has = dbus_bus_name_has_owner(bus->conn, name, &err);
    if (dbus_error_is_set(&err)) {
        dbus_error_free(&err);
        return -1;
    }
    return has ? 1 : 0;
}

int KtBusAddSignalMatch(KtBus *bus, const char *rule, KtBusSignalFn fn, void *user)
{
    DBusError err;
    dbus_error_init(&err);
    // Only a rule the bus accepted is recorded for OnFilter.
    dbus_bus_add_match(bus->conn, rule, &err);
    if (dbus_error_is_set(&err)) {
        dbus_error_free(&err);
        return -1;
    }
    std::lock_guard<std::mutex> g(bus->lock);
    bus->matches.push_back(new KtBusMatch{rule, fn, user});
    return 0;
}

int KtBusExportObject(KtBus *bus, const char *path, int subtree, KtBusMethodFn fn, void *user)
{
    // Freed here when registration fails, otherwise kept in bus->objects until KtBusClose.
    KtBusObject *object = new KtBusObject{fn, user, bus};
    DBusObjectPathVTable vtable = {};
    vtable.message_function = OnObjectMessage;
    // subtree registers a fallback, which also receives calls for paths below path.
    dbus_bool_t ok = subtree ? dbus_connection_register_fallback(bus->conn, path, &vtable, object)
                             : dbus_connection_register_object_path(bus->conn, path, &vtable, object);
    if (!ok) {
        delete object;
        return -1;
    }
    std::lock_guard<std::mutex> g(bus->lock);
    bus->objects.push_back(object);
    return 0;
}

DBusMessage *KtBusErrorReply(DBusMessage *call, const char *name, const char *text)
{
    // nullptr when libdbus cannot build the message; OnObjectMessage then sends nothing.
    return dbus_message_new_error(call, name, text);
}
