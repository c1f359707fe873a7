# shellcheck shell=bash
# Sourced by the scripts that build a library for MinGW-w64 from Debian's own source package
# (build-qt-mingw.sh, build-sqlite-mingw.sh). It fetches a source package with an apt directory
# of the calling script's: the source entries are the machine's own binary entries (its
# /etc/apt/sources.list and sources.list.d) turned into deb-src ones, so the package comes from the
# archive this machine already uses and the machine's apt configuration is left as it is.
#
#   debian_source_fetch <apt folder> <source folder> <package>[=<version>]
# unpacks the package into <source folder> (dpkg-source -x checks its files against the .dsc).

# Writes the machine's deb entries as deb-src ones: one-line entries of *.list files and deb822
# stanzas of *.sources files (Types: deb -> deb-src; stanzas without deb are left out).
debian_source_entries() {
  local etc=${DEBIAN_SOURCE_ETC:-/etc/apt} file
  for file in "$etc/sources.list" "$etc"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file"
  done >"$1/sources.list"
  mkdir -p "$1/sources.list.d"
  rm -f "$1"/sources.list.d/*.sources
  for file in "$etc"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() { if (stanza != "" && src) printf "%s\n", stanza; stanza = ""; src = 0 }
      /^[[:space:]]*$/ { flush(); next }
      /^[Tt]ypes:/ {
        src = ($0 ~ /[[:space:]]deb([[:space:]]|$)/)
        stanza = stanza "Types: deb-src\n"
        next
      }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$file" >"$1/sources.list.d/$(basename "$file")"
  done
  if ! grep -qs . "$1/sources.list" "$1"/sources.list.d/*.sources; then
    echo "debian-source: no deb entry in $etc/sources.list or $etc/sources.list.d to take sources from" >&2
    return 1
  fi
}

debian_source_fetch() {
  local apt=$1 src=$2 package=$3
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
  debian_source_entries "$apt" || return 1
  local own=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  # The folders are the caller's, not readable by apt's own user: as root apt fetches as root.
  [ "$(id -u)" -eq 0 ] && own+=(-o "APT::Sandbox::User=root")
  # A third-party archive of the machine's may carry no sources; the package's own archive is
  # what counts, and apt-get source says when it has not been found.
  apt-get "${own[@]}" update -qq ||
    echo "debian-source: not every source index could be read; looking for ${package%%=*} in the others" >&2
  # apt checks the files against the archive's signed index; dpkg-source checks them against
  # the .dsc (the uploader's signature only where debian-keyring is installed).
  (cd "$src" && apt-get "${own[@]}" source -qq --download-only "$package") || return 1
  local dsc
  dsc=$(find "$src" -maxdepth 1 -name "${package%%=*}_*.dsc" | sort | tail -n1)
  [ -n "$dsc" ] || { echo "debian-source: no .dsc of ${package%%=*} fetched" >&2; return 1; }
  (cd "$src" && dpkg-source -x "$(basename "$dsc")") || return 1
}
