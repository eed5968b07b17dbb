// The engine lock.
#include "core/engine_lock.h"

PlatLock *gEngineLock;
