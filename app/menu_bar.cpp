// A window record's menu bar, through the menus.
#include "app/menu_bar.h"

#include "app/menus.h"
#include "core/window_records.h"

int BuildWindowMenuBar(const char *menuSetName, WindowRecord *rec)
{
    return BuildMenuBar(menuSetName ? menuSetName : "", WindowHandleIndex(rec));
}

void RemoveMenuBar(WindowRecord *rec) { DetachWindowMenuBar(WindowHandleIndex(rec)); }
