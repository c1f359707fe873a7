#!/usr/bin/env bash
# Tests scripts/check-layers.sh on a small tree (fixture/) in which every refused include is marked
# "// refused": the checker must report exactly those lines with the rule each breaks, fail, and
# pass once they are removed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checker=$here/../../scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/fixture" "$work/tree"

status=0
"$checker" "$work/tree" >"$work/output" || status=$?
if [ "$status" -ne 1 ]; then
    echo "FAIL: the checker exited with $status on a tree with refused includes, expected 1"
    cat "$work/output"
    exit 1
fi
if ! diff -u "$here/expected.txt" "$work/output"; then
    echo "FAIL: the checker's report differs from expected.txt (above)"
    exit 1
fi
(cd "$work/tree" && grep -rn --include='*.h' --include='*.cpp' '// refused' . | cut -d: -f1,2 | sed 's|^\./||' | sort) \
    >"$work/marked"
grep -E '^[^ ]+:[0-9]+: include' "$work/output" | cut -d: -f1,2 | sort >"$work/reported"
if ! diff -u "$work/marked" "$work/reported"; then
    echo "FAIL: the lines reported differ from the lines marked refused (above)"
    exit 1
fi

find "$work/tree" -type f -exec sed -i '/\/\/ refused/d' {} +
status=0
"$checker" "$work/tree" >"$work/output" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^check-layers: includes follow the layers$' "$work/output"; then
    echo "FAIL: the checker refused a tree whose includes all go down the layers (exit status $status)"
    cat "$work/output"
    exit 1
fi
echo "check-layers reports the $(wc -l <"$work/marked") refused includes of the fixture and passes the rest"
