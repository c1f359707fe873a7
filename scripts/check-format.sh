#!/usr/bin/env bash
# Checks that the tracked C++ sources and headers are formatted as .clang-format says.
# Changes nothing. Lists every file clang-format would change and exits 1; exits 0 when none.
# Arguments (optional): files or folders to check instead of the whole tree.
# Skips files that are not C++ as written (the configure templates *.in), generated code and the
# layer check's fixture tree (test data whose line numbers its expected report names).
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
        formatter=$candidate
        break
    fi
done
if [ -z "$formatter" ]; then
    echo "check-format: clang-format not found (scripts/setup.sh installs it)" >&2
    exit 2
fi
if ! "$formatter" --version | grep -q 'version 14\.'; then
    echo "check-format: warning: $("$formatter" --version) is not clang-format 14; its layout may differ" >&2
fi

mapfile -t files < <(git ls-files -- "${@:-.}" \
    | grep -E '\.(cpp|cc|cxx|h|hh|hpp)$' \
    | grep -vE '(^|/)(build[^/]*|third_party)/|(^|/)(ui|moc|qrc)_[^/]*$|^tests/layers/fixture/' || true)
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no C++ files to check"
    exit 0
fi

# One run over all files: clang-format names each file it would change in its warnings.
status=0
report=$("$formatter" --dry-run --style=file "${files[@]}" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
    printf '%s\n' "$report" >&2
    echo "check-format: $formatter failed (exit status $status)" >&2
    exit 2
fi
unformatted=$(printf '%s\n' "$report" \
    | sed -nE 's/^(.+):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' | sort -u)

if [ -n "$unformatted" ]; then
    count=$(printf '%s\n' "$unformatted" | wc -l)
    echo "check-format: clang-format would change $count of ${#files[@]} files:"
    printf '%s\n' "$unformatted" | sed 's/^/  /'
    echo "Format them with: $formatter -i FILE..."
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
