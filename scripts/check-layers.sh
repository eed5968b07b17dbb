#!/usr/bin/env bash
# Holds the engine's folders to their layers: a file includes only headers of
# its own folder and of the folders below it, and media/ and render/ never
# include each other. Prints every include that breaks the rule as
# FILE:LINE: message and fails when there is one.
#
# The layers, bottom to top (media and render share one):
#   base, platform, core, resources, script, graphics, media render, app
set -uo pipefail
cd "$(dirname "$0")/.."

folders=()
for f in base platform core resources script graphics media render app; do
    [ -d "$f" ] && folders+=("$f")
done

grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${folders[@]}" |
    awk '
    BEGIN {
        n = split("base platform core resources script graphics media render app", names, " ")
        split("0 1 2 3 4 5 6 6 7", levels, " ")
        for (i = 1; i <= n; i++) layer[names[i]] = levels[i]
        bad = 0
    }
    {
        # FILE:LINE:#include "TARGET"
        file = $0; sub(/:.*/, "", file)
        rest = substr($0, length(file) + 2)
        line = rest; sub(/:.*/, "", line)
        target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
        if (index(target, "/") == 0) next  # a header beside the file
        from = file; sub(/\/.*/, "", from)
        to = target; sub(/\/.*/, "", to)
        if (!(to in layer)) {
            printf "%s:%s: includes \"%s\": %s/ is not an engine folder\n", file, line, target, to
            bad = 1
        } else if (layer[to] > layer[from]) {
            printf "%s:%s: includes \"%s\": %s/ lies above %s/\n", file, line, target, to, from
            bad = 1
        } else if (layer[to] == layer[from] && to != from) {
            printf "%s:%s: includes \"%s\": %s/ and %s/ never include each other\n", file, line, target, from, to
            bad = 1
        }
    }
    END { exit bad }
    '
status=$?
if [ $status -ne 0 ]; then
    echo "check-layers: an include runs against the layers (see docs/architecture.md)" >&2
fi
exit $status
