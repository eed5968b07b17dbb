/*
 * Joins a command's name argument and optional number argument into one layer name, then resolves
 * it against the layer context for the layer commands.
 */
#include "script/commands/layer_arg_path.h"

#include <cstdio>

#include "core/object_tree.h"
#include "script/machine/arg_decoder.h"

void AppendArgNumber(char *out, size_t size, const char *name, int numberId)
{
    if (ArgPos(numberId))
        std::snprintf(out, size, "%s.%lld", name, (long long)ArgInt(numberId, 0));
    else
        std::snprintf(out, size, "%s", name);
}

int ResolveLayerArgPath(char *out, int nameId, int numberId)
{
    static char name[kArgTextSize + 32];
    AppendArgNumber(name, sizeof name, ArgText(nameId), numberId);
    int r = ResolveObjectPath(out, name, gLayerContext, 0);
    if (r < 0)
        return -1;
    // A given number forces 0, a plain layer, whatever the resolver reported.
    return ArgPos(numberId) ? 0 : r;
}
