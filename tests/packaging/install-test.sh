#!/usr/bin/env bash
# Installs the build into a temporary prefix (no root) and checks the installed program as a user gets it:
# the programs run and find each other next to themselves, the desktop entry and the metainfo validate
# and agree with the program, every size of the icon is there, and every program has a man page that
# documents each option of its usage.
# Usage: install-test.sh BUILD_DIR APP_ID "PRODUCT NAME" VERSION PROGRAM...
set -euo pipefail
build=$1 app_id=$2 product=$3 version=$4
shift 4
programs=("$@")

work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
bin="$prefix/bin" share="$prefix/share"
# Nothing but the installed programs: no build tree, no tool override.
unset ULVANE_WORLD_TOOL
export PATH=/usr/bin:/bin

for program in "${programs[@]}"; do
    [ -x "$bin/$program" ] || fail "$program is not installed in bin/"
done

# The programs run from the prefix, and the window finds ulvane-world next to itself.
reported=$("$bin/ulvane-tessaro" --version)
[ "$reported" = "$product $version" ] || fail "ulvane-tessaro --version says \"$reported\", not \"$product $version\""
"$bin/ulvane-dup" --help >"$work/dup-help" || fail "ulvane-dup --help exits with $?"
grep -q '^usage: ulvane-dup ' "$work/dup-help" || fail "ulvane-dup --help prints no usage"
"$bin/ulvane-world" demo "$work/world" --login demo >/dev/null || fail "ulvane-world demo"
"$bin/ulvane-tessaro" --scan --world "$work/world" >"$work/scan.json" 2>"$work/scan.err" ||
    { cat "$work/scan.err"; fail "ulvane-tessaro --scan --world exits with $?"; }
grep -q '"Slot-A"' "$work/scan.json" || fail "the scan of the demo world finds no Slot-A disk"
# Free space comes from the world's df, that is, from the ulvane-world found next to the program.
grep -q '"availableSize"' "$work/scan.json" || { cat "$work/scan.err"; fail "the scan has no free space: ulvane-world not found"; }

# The desktop entry.
desktop="$share/applications/$app_id.desktop"
[ -f "$desktop" ] || fail "no desktop entry $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_line=$(entry Exec)
[ -x "$bin/${exec_line%% *}" ] || fail "Exec=$exec_line does not name an installed program"
case "$exec_line" in *%*) fail "Exec=$exec_line has a field code" ;; esac
for keyword in duplicate copy backup disk enclosure; do
    entry Keywords | tr ';' '\n' | grep -qx "$keyword" || fail "Keywords lacks $keyword"
done
[ "$(entry Icon)" = "$app_id" ] || fail "Icon=$(entry Icon), not $app_id"

# The icon in every size of the hicolor theme, plus the scalable one.
for size in 16 22 24 32 48 64 128 256 512; do
    png="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [ -f "$png" ] || fail "no ${size}px icon"
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not a ${size}x${size} PNG"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$app_id.svg" || fail "no scalable icon"

# The metainfo: valid, launching the desktop entry, and listing the version the program reports.
metainfo="$share/metainfo/$app_id.metainfo.xml"
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "metainfo launches no $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"

# A man page for every program in bin/, clean for man, naming each option the program's usage shows.
for installed in "$bin"/*; do
    program=$(basename "$installed")
    page="$share/man/man1/$program.1"
    [ -f "$page" ] || fail "no man page for $program"
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $page: $warnings"
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
    usage=$("$installed" --help 2>&1 | sed -n '/^usage:/,$p' || true)
    [ -n "$usage" ] || fail "$program --help prints no usage"
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$usage" | sort -u); do
        grep -qF -- "$option" <<<"$rendered" || fail "the man page of $program does not mention $option"
    done
done

# The window's X11 class is the one the desktop entry names, so the desktop ties the two together.
for tool in Xvfb xprop xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 2>"$work/xvfb.log" &
xvfb_pid=$!
exec 3>&-
deadline=$((SECONDS + 20))
until [ -s "$work/display" ]; do
    [ $SECONDS -lt $deadline ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
XDG_RUNTIME_DIR="$work" HOME="$work" "$bin/ulvane-tessaro" -platform xcb --world "$work/world" \
    >"$work/window.log" 2>&1 &
program_pid=$!
class=""
deadline=$((SECONDS + 30))
while [ -z "$class" ]; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$work/window.log")"
    [ $SECONDS -lt $deadline ] || fail "no window of ulvane-tessaro appeared"
    for id in $(xwininfo -root -children 2>/dev/null | grep -oE '^ +0x[0-9a-f]+' || true); do
        line=$(xprop -id "$id" WM_CLASS 2>/dev/null || true)
        case "$line" in *'"ulvane-tessaro", '*) class=$(sed 's/^[^,]*, "\(.*\)"$/\1/' <<<"$line") ;; esac
    done
    [ -n "$class" ] || sleep 0.2
done
[ "$class" = "$(entry StartupWMClass)" ] || fail "the window's class is \"$class\", StartupWMClass=\"$(entry StartupWMClass)\""
echo "Installed and checked in $prefix"
