// The menu bar hooks, doing nothing until the menus fill them in.
#include "app/menu_bar.h"

static int NoMenuBarToBuild(const char *, WindowRecord *) { return 0; }
static void NoMenuBarToRemove(WindowRecord *) {}

int (*BuildMenuBar)(const char *menuSetName, WindowRecord *rec) = NoMenuBarToBuild;
void (*RemoveMenuBar)(WindowRecord *rec) = NoMenuBarToRemove;
