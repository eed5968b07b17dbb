// A small helper over libdbus-1 for the parts of the program that talk to the
// desktop on the session bus (the tray icon, the desktop portals): one
// private connection, dispatched on a thread of its own, with method calls,
// signal matches and exported objects. It lives in libkotave_dbus.so, which
// the program opens the first time it needs the bus, so a run that never
// does loads no libdbus.
//
// Only the session bus is ever connected: no address from elsewhere is
// honoured. Handlers run on the bus thread.
#pragma once
#include <dbus/dbus.h>

#include <string>

struct KtBus;

// Handles a method call to an exported object; returns the reply to send
// (nullptr: an error reply "org.freedesktop.DBus.Error.UnknownMethod").
typedef DBusMessage *(*KtBusMethodFn)(void *user, DBusMessage *call);
// Handles a signal that matched.
typedef void (*KtBusSignalFn)(void *user, DBusMessage *signal);

// Connects to the session bus and starts the bus thread. nullptr with *why
// when there is no session bus.
KtBus *KtBusOpen(std::string *why);
// Stops the thread and closes the connection.
void KtBusClose(KtBus *bus);
// The connection's unique name (":1.42").
const char *KtBusUniqueName(KtBus *bus);

// Sends a method call and waits at most timeoutMs for its reply. The reply
// (unref it), or nullptr with *why when the call failed or timed out or the
// peer answered with an error.
DBusMessage *KtBusCall(KtBus *bus, DBusMessage *call, int timeoutMs, std::string *why);
// Sends a message that wants no reply (a signal, a reply). 0 or -1.
int KtBusSend(KtBus *bus, DBusMessage *message);

// Asks for a well-known name; 0 when the connection owns it, else -1.
int KtBusRequestName(KtBus *bus, const char *name, std::string *why);
// Whether a name has an owner on the bus; 1, 0, or -1 when the bus did not
// answer.
int KtBusNameHasOwner(KtBus *bus, const char *name);

// Calls fn for each signal matching rule (the bus's match-rule syntax). The
// rule should name its sender: a signal is only as trustworthy as the peer
// that sent it. 0 or -1.
int KtBusAddSignalMatch(KtBus *bus, const char *rule, KtBusSignalFn fn, void *user);
// Calls fn for each method call to path (and the paths below it when
// subtree is set) that comes from a peer running as this process's user;
// calls from any other peer are refused with AccessDenied. 0 or -1.
int KtBusExportObject(KtBus *bus, const char *path, int subtree, KtBusMethodFn fn, void *user);

// Replies: an error reply to a call, and the Properties helpers.
DBusMessage *KtBusErrorReply(DBusMessage *call, const char *name, const char *text);
