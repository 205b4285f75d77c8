#!/usr/bin/env bash
# The package as a user gets it: unpacked with dpkg-deb -x into a temporary root, its launcher
# and the display run from there (the launcher in a temporary HOME, on the installed template
# whose gateway is 127.0.0.1, stopped with SIGTERM), its licence named, its systemd unit checked
# (syntax, and an exposure of at most 2.0), and lintian on it when installed, which must find
# the programs built with Debian's hardening flags. The package is $TAVRIN_DEB, or build/tavrin_<version>_*.deb when it is
# newer than the display, or made now with scripts/package.
set -u
source_dir=$1
build=$2
version=$3

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

deb=${TAVRIN_DEB-}
if [ -z "$deb" ]; then
    deb=$(ls -t "$build"/tavrin_"$version"_*.deb 2>/dev/null | head -n 1)
    if [ -z "$deb" ] || [ "$build/tavrin" -nt "$deb" ]; then
        TAVRIN_BUILD_DIR=$build "$source_dir/scripts/package" --no-lintian >/dev/null || {
            echo "FAIL: scripts/package"
            exit 1
        }
        deb=$(ls -t "$build"/tavrin_"$version"_*.deb | head -n 1)
    fi
fi
echo "package: $deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }

# Everything the package is for, where Debian keeps it.
for f in usr/bin/tavrin usr/bin/tavrin-launch usr/bin/tavrin-gateway \
    usr/share/applications/tavrin.desktop usr/share/icons/hicolor/48x48/apps/tavrin.png \
    usr/share/tavrin/settings-template.ini usr/lib/systemd/system/tavrin-hub@.service \
    usr/share/doc/tavrin/README.md usr/share/doc/tavrin/copyright \
    usr/share/doc/tavrin/changelog.gz; do
    [ -e "$root/$f" ] || fail "package lacks /$f"
done

# The licence, in Debian's machine-readable form, is the one in the source tree.
copyright=$root/usr/share/doc/tavrin/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    fail "copyright is not machine-readable"
grep -qx 'License: Expat' "$copyright" || fail "copyright names no Expat (MIT) licence"
grep -q 'unspecified' "$copyright" && fail "copyright says unspecified"
grep -q '^MIT License$' "$source_dir/LICENSE" || fail "LICENSE is not the MIT licence"

# The display from the unpacked root, without a display server: help names the hub, the exit
# statuses and the manual beside it.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tavrin" --headless --help) ||
    fail "tavrin --headless --help: exit $?"
for part in "--headless -f FILE.ini" "Exit status" "$root/usr/share/doc/tavrin/README.md"; do
    case $help in *"$part"*) ;; *) fail "help lacks: $part" ;; esac
done

# The launcher answers --help, and on a first run makes the settings file from the unpacked
# template and starts the unpacked display on it (off screen); SIGTERM ends it with 0.
"$root/usr/bin/tavrin-launch" --help >/dev/null || fail "tavrin-launch --help: exit $?"
template=$root/usr/share/tavrin/settings-template.ini
if grep -qx 'IP=127.0.0.1' "$template"; then
    mkdir -p "$tmp/home"
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME HOME="$tmp/home" \
        QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp" \
        "$root/usr/bin/tavrin-launch" 2>"$tmp/launch.log" &
    pid=$!
    settings=$tmp/home/.config/tavrin/settings.ini
    for _ in $(seq 100); do
        grep -qF "settings: $settings" "$tmp/launch.log" 2>/dev/null && break
        sleep 0.1
    done
    grep -qF "settings: $settings" "$tmp/launch.log" || fail "launched display: $(cat "$tmp/launch.log")"
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    [ "$rc" = 0 ] || fail "launched display ended with $rc on SIGTERM: $(cat "$tmp/launch.log")"
else
    fail "the template's gateway is not 127.0.0.1: the display is not started"
fi

# The unit runs the installed display headless on /etc/tavrin/<instance>.ini as a notifying
# service with a watchdog, its broker password as a credential, and no restart of a settings
# error; systemd's own checker accepts an instance of it (with the path pointed into the
# unpacked root) and rates its exposure at most 2.0.
unit=$root/usr/lib/systemd/system/tavrin-hub@.service
grep -qx 'ExecStart=/usr/bin/tavrin --headless -f /etc/tavrin/%i.ini' "$unit" || fail "unit ExecStart"
for key in Type=notify 'WatchdogSec=[1-9][0-9]*s' Restart=on-failure RestartPreventExitStatus=2 \
    LoadCredential=mqtt-password:/etc/tavrin/mqtt-password DynamicUser=yes NoNewPrivileges=yes \
    ProtectSystem=strict PrivateTmp=yes ProtectHome=yes MemoryDenyWriteExecute=yes \
    SystemCallFilter=@system-service; do
    grep -qx "$key" "$unit" || fail "unit lacks $key"
done
if command -v systemd-analyze >/dev/null 2>&1; then
    sed "s|/usr/bin/tavrin|$root/usr/bin/tavrin|" "$unit" >"$tmp/tavrin-hub@studio1.service"
    # The manual page it names is not installed here: its lookup is not checked.
    out=$(systemd-analyze verify --man=no "$tmp/tavrin-hub@studio1.service" 2>&1) ||
        fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify says: $out"
    # --threshold counts in tenths: 20 is an exposure of 2.0.
    if systemd-analyze security --help 2>/dev/null | grep -q -- --offline; then
        out=$(systemd-analyze security --offline=yes --threshold=20 \
            "$tmp/tavrin-hub@studio1.service" 2>&1) ||
            fail "systemd-analyze security: $(echo "$out" | tail -n 1)"
        echo "${out##*$'\n'}"
    else
        echo "systemd-analyze cannot rate a unit offline: the exposure is not checked"
    fi
else
    echo "systemd-analyze not installed: the unit is not checked"
fi

# Lintian with its informational tags, which is where a program built without the hardening
# flags shows (hardening-no-bindnow, hardening-no-fortify-functions, hardening-no-relro).
if command -v lintian >/dev/null 2>&1; then
    lintian --fail-on error --display-info "$deb" >"$tmp/lintian.log" 2>&1 ||
        fail "lintian: $(cat "$tmp/lintian.log")"
    grep -q 'hardening-' "$tmp/lintian.log" && fail "lintian: $(grep 'hardening-' "$tmp/lintian.log")"
    grep -q 'copyright' "$tmp/lintian.log" && fail "lintian: $(grep 'copyright' "$tmp/lintian.log")"
else
    echo "lintian not installed: not run"
fi

[ "$status" = 0 ] && echo "package: all checks pass"
exit "$status"
