#!/usr/bin/env bash
# The manual page of tabrix-fwupdate against the program: every option of --help and every exit
# status of ExitCode has exactly one entry, and the page names no option the program lacks.
# Arguments: the tabrix-fwupdate binary, the manual page's source.
set -uo pipefail
tool=$1 page=$2
failures=0

# The long options of the help's option lines ("  -y, --yes", "  --device <PATH>").
help_options=$("$tool" --help | grep -oE '^ +(-[a-zA-Z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | sort)
# The manual's option entries: the line after each .TP of the OPTIONS section.
page_options=$(awk '/^\.SH OPTIONS/{on=1; next} /^\.SH/{on=0} on && tp {print; tp=0} on && /^\.TP/{tp=1}' "$page" |
  sed 's/\\-/-/g' | grep -oE -- '--[a-z-]+' | sort)
page_statuses=$(awk '/^\.SH EXIT STATUS/{on=1; next} /^\.SH/{on=0} on && tp {print $2; tp=0} on && /^\.TP/{tp=1}' \
  "$page" | sort -n)
help_statuses=$("$tool" --help | sed -n '/^Exit status:/,$p' | grep -oE '^ +[0-9]+' | tr -d ' ' | sort -n)

check() {
  local name=$1 want=$2 got=$3
  if [ "$want" = "$got" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name:"
    diff <(echo "$want") <(echo "$got") | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

check "options-once-each (help < > manual)" "$help_options" "$page_options"
check "exit-statuses-once-each (help < > manual)" "$help_statuses" "$page_statuses"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
