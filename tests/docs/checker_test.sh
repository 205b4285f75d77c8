#!/usr/bin/env bash
# The two manual checks find what they are for, on a small fixture tree: each missing key
# named with its section (whichever way the reader names it), and each broken link.
set -u
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-python3}
fixture=$here/fixture
status=0

expect() { # name expected actual
    if [ "$2" != "$3" ]; then
        printf 'FAIL: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
        status=1
    fi
}

out=$("$python" "$here/check_settings_reference.py" "$fixture"); rc=$?
expect "settings check: exit status" 1 "$rc"
# Keys by constant ([Setup] IPPort), by a temporary ([Wall] Tiles), handed on to a helper
# ([MQTT] Broker), and through a helper shared by two sections ([Source] Username); the
# second section's object of the same name does not lend [MQTT] its key MQTT.
expect "settings check: missing keys" "$(printf '%s\n' \
    '[MQTT] Broker' '[Setup] IPPort' '[Source] Username' '[Wall] Tiles')" \
    "$(sed -n 's/^FAIL: \(\[[A-Za-z]*\] [A-Za-z]*\):.*/\1/p' <<<"$out" | sort)"
case $out in
*'[Wall] Tiles: read at app/extensions.cpp:3, but missing from docs/settings.md (it has no heading "## [Wall]")'*) ;;
*) expect "settings check: message names the place and the fix" "[Wall] Tiles ... app/extensions.cpp:3" "$out" ;;
esac

out=$("$python" "$here/check_links.py" "$fixture"); rc=$?
expect "link check: exit status" 1 "$rc"
expect "link check: broken links" "$(printf '%s\n' \
    'README.md:3: docs/missing.md: no such file docs/missing.md' \
    'README.md:3: docs/settings.md#nowhere: docs/settings.md has no heading with the anchor #nowhere' \
    'README.md:4: #gone: README.md has no heading with the anchor #gone')" \
    "$(sed -n 's/^FAIL: //p' <<<"$out")"

[ $status -eq 0 ] && echo "manual checks: both find what they are for"
exit $status
