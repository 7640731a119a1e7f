#!/usr/bin/env bash
# The installation end to end: the desktop entry and the metainfo pass their validators, the build
# installs into a prefix, the prefix still works once moved elsewhere, and the moved n64-reader
# dumps a cartridge through the FUSE virtual reader with the script it finds in its own tree.
#
# install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION. Exit 77 (skipped) when only the FUSE part
# could not run.
set -euo pipefail

cmake_command=$1
build=$2
source=$3
version=$4
app_id=io.github.n64reader.n64reader

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=
mount=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -n "$mount" ] && mountpoint -q "$mount" 2>/dev/null; then
    fusermount3 -u "$mount" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup"
done

# The metainfo passes the validator without a single remark, pedantic ones included.
validate_metainfo() {
  local out
  out=$(appstreamcli validate --no-net --pedantic "$1" 2>&1) || fail "appstreamcli validate: $1: $out"
  if grep -qE '^[EWIP]:' <<<"$out"; then fail "appstreamcli validate: $1: $out"; fi
}

validate() {   # the desktop entry and the metainfo of the folder $1
  desktop-file-validate "$1/$app_id.desktop" || fail "desktop-file-validate: $1/$app_id.desktop"
  validate_metainfo "$1/$app_id.metainfo.xml"
}

# --- The data files as they stand in the source tree, and that they agree with each other.
validate "$source/dist"
grep -qx "Icon=$app_id" "$source/dist/$app_id.desktop" || fail "the desktop entry's Icon is not $app_id"
# Docks match the window (X11 class n64-client, the window's application name) to its entry.
grep -qx "StartupWMClass=n64-client" "$source/dist/$app_id.desktop" \
  || fail "the desktop entry's StartupWMClass is not the window's class n64-client"
[ "$app_id" = "${app_id,,}" ] || fail "the application id $app_id is not in lower case"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$source/dist/$app_id.metainfo.xml" \
  || fail "the metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$source/dist/$app_id.metainfo.xml" \
  || fail "the metainfo has no release entry for version $version"

# --- Install, then move the whole prefix.
"$cmake_command" --install "$build" --prefix "$work/prefix" >"$work/install.log" \
  || { cat "$work/install.log" >&2; fail "cmake --install"; }
mv "$work/prefix" "$work/moved"
prefix=$work/moved

# The test tools stay out of bin/, which is on the PATH.
expected=(
  bin/n64-client bin/n64-reader
  libexec/n64-reader/n64-make-cart
  share/applications/$app_id.desktop
  share/doc/n64-reader/LICENSE share/doc/n64-reader/README.md
  share/icons/hicolor/scalable/apps/$app_id.svg
  share/man/man1/n64-client.1.gz share/man/man1/n64-reader.1.gz share/man/man1/n64-make-cart.1.gz
  share/metainfo/$app_id.metainfo.xml
  share/n64-reader/mapper/n64.nut
)
if [ -x "$build/bin/n64-reader-sim" ]; then
  expected+=(libexec/n64-reader/n64-reader-sim share/man/man1/n64-reader-sim.1.gz)
fi
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . -type f -printf '%P\n' | sort) \
  || fail "the installed files differ from the expected list (< expected, > installed)"
for program in bin/n64-client bin/n64-reader libexec/n64-reader/n64-make-cart; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done
desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "installed desktop entry"
validate_metainfo "$prefix/share/metainfo/$app_id.metainfo.xml"
cmp "$source/mapper/n64.nut" "$prefix/share/n64-reader/mapper/n64.nut" || fail "installed script"

# --- The moved program answers --version.
out=$("$prefix/bin/n64-reader" --version) || fail "n64-reader --version exited with $?"
[ "$out" = "n64-reader (N64 Reader) $version" ] || fail "n64-reader --version printed '$out'"

# --- Manual pages: one for every program installed, each rendering without a warning, and
#     SEE ALSO naming only pages that are there (or come with the system).
for program in $(cd "$prefix" && find bin libexec -type f -printf '%f\n'); do
  page=$prefix/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "$program has no manual page"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff $page"
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  for seen in $(zcat "$page" | sed -n '/^\.SH SEE ALSO/,/^\.SH [^S]/p' | sed -n 's/^\.BR \([a-z0-9-]*\) (1).*/\1/p'); do
    [ -f "$prefix/share/man/man1/$seen.1.gz" ] || fail "$program.1 names $seen(1), which is not installed"
  done
done

# --- The help the programs print is their manual: --help and help in full, -h short.
help=$("$prefix/bin/n64-reader" --help)
[ "$help" = "$("$prefix/bin/n64-reader" help)" ] || fail "n64-reader help differs from --help"
grep -q '^EXIT STATUS$' <<<"$help" || fail "n64-reader --help is not the manual"
brief=$("$prefix/bin/n64-reader" -h)
grep -q "See 'man n64-reader'" <<<"$brief" || fail "n64-reader -h does not point to the manual"
[ "$(wc -l <<<"$brief")" -lt "$(($(wc -l <<<"$help") / 4))" ] || fail "n64-reader -h is not short"
client_help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/n64-client" --help) \
  || fail "n64-client --help needs a display"
grep -q '^MENUS AND KEYS$' <<<"$client_help" || fail "n64-client --help is not its manual"

# --- A dump through the virtual reader with the moved tool, which must find its script in
#     share/n64-reader/mapper/: there is no bin/mapper/ in an installed tree.
[ ! -e "$prefix/bin/mapper" ] || fail "an installed tree has bin/mapper"
sim=$prefix/libexec/n64-reader/n64-reader-sim
if [ ! -x "$sim" ]; then
  echo "SKIP: n64-reader-sim was not built: FUSE 3 development files are missing"
  exit 77
fi
if [ ! -w /dev/fuse ]; then
  echo "SKIP: FUSE cannot mount here: /dev/fuse is missing or not writable"
  exit 77
fi
"$prefix/libexec/n64-reader/n64-make-cart" "$work/cart.z64" --size 4M --title "INSTALL TEST" --seed 7 \
  || fail "n64-make-cart"
mount=$work/reader
mkdir -p "$mount" "$work/home"
"$sim" "$mount" --rom "$work/cart.z64" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
until grep -q serving "$work/sim.out" 2>/dev/null; do
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    status=0
    wait "$sim_pid" || status=$?
    sim_pid=
    if [ "$status" -eq 3 ]; then
      echo "SKIP: FUSE cannot mount here: $(cat "$work/sim.err")"
      exit 77
    fi
    fail "n64-reader-sim exited with $status: $(cat "$work/sim.err")"
  fi
  sleep 0.2
done

status=0
(cd "$work" && env N64_READER_VOLUMES="$mount" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
   "$prefix/bin/n64-reader" dump dump.n64 --rom-size 32Mbit >"$work/dump.out" 2>"$work/dump.err") \
  || status=$?
[ "$status" -eq 0 ] || fail "n64-reader dump exited with $status: $(cat "$work/dump.out" "$work/dump.err")"
grep -q '^>Success!$' "$work/dump.out" || fail "no success line: $(cat "$work/dump.out")"
cmp "$work/cart.z64" "$work/dump.n64" || fail "the dump differs from the cartridge image"
echo "PASS: installed, moved, validated, and dumped through the virtual reader"
