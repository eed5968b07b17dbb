// The administrator test: on this system, the effective user root.
#include <unistd.h>

#include "platform/process.h"

int PlatUserIsAdmin(void) { return geteuid() == 0 ? 1 : 0; }
