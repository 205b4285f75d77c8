#!/bin/sh
# tavrin-launch as a user meets it: installed (launcher component only) into a temporary
# prefix, run with a temporary HOME. A stub stands in for the display beside it and records its
# arguments, so no window opens and nothing connects anywhere.
set -eu
cmake=$1
build=$2
source_template=$3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" --component launcher >/dev/null
launcher=$prefix/bin/tavrin-launch
template=$prefix/share/tavrin/settings-template.ini

cat >"$prefix/bin/tavrin" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >"$STUB_ARGS"
exit 7
STUB
chmod +x "$prefix/bin/tavrin"

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# Runs the launcher (or the path in $run) in a fresh environment with the given HOME and
# XDG_CONFIG_HOME ("-" leaves it unset); leaves its exit code in $rc and stderr in $tmp/err.
launch() { # home, xdg, args...
    home=$1
    xdg=$2
    shift 2
    rm -f "$tmp/args"
    set +e
    if [ "$xdg" = - ]; then
        env -i PATH="$PATH" HOME="$home" STUB_ARGS="$tmp/args" "${run:-$launcher}" "$@" 2>"$tmp/err"
    else
        env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$xdg" STUB_ARGS="$tmp/args" \
            "${run:-$launcher}" "$@" 2>"$tmp/err"
    fi
    rc=$?
    set -e
}

# The display was started with exactly -f and this file, which its -f rules accept.
expect_display_on() { # settings path
    [ "$rc" = 7 ] || fail "exit code $rc, not the display's 7"
    printf '%s\n%s\n' -f "$1" | cmp -s - "$tmp/args" || fail "display arguments: $(cat "$tmp/args" 2>/dev/null)"
    case $1 in /*.ini) ;; *) fail "$1 is not an absolute .ini path" ;; esac
}

mode_of() { stat -c %a "$1"; }

# The template: every key of [Setup], the safe address, the safe display of a new installation
# (sizable, stale tally dimmed, keys locked), and the file that is installed.
cmp -s "$template" "$source_template" || fail "installed template differs from the source"
for key in IP=127.0.0.1 IPPort=8002 Dst=1 LV=1 TALLY=1 ID=2 DESCRIPTION=0 '[Display]' \
    Resizable=1 StaleTally=dim LockKeys=1; do
    grep -qxF "$key" "$template" || fail "template lacks $key"
done

# First run, in a home whose path has a blank: the file is made from the template.
home="$tmp/my home"
mkdir -p "$home"
launch "$home" -
settings="$home/.config/tavrin/settings.ini"
expect_display_on "$settings"
cmp -s "$settings" "$template" || fail "first run did not copy the template"
[ "$(mode_of "$home/.config")" = 700 ] || fail "~/.config mode $(mode_of "$home/.config")"
[ "$(mode_of "$home/.config/tavrin")" = 700 ] || fail "folder mode"
[ "$(mode_of "$settings")" = 600 ] || fail "file mode $(mode_of "$settings")"
grep -q "made $settings" "$tmp/err" || fail "first run says nothing: $(cat "$tmp/err")"
[ -z "$(ls "$home/.config/tavrin" | grep -v '^settings.ini$')" ] || fail "left files behind"

# Later runs start the display on the file as the user left it.
sed 's/^IP=.*/IP=127.0.0.2/' "$settings" >"$tmp/edited"
cp "$tmp/edited" "$settings"
launch "$home" -
expect_display_on "$settings"
cmp -s "$settings" "$tmp/edited" || fail "second run changed the user's file"
[ ! -s "$tmp/err" ] || fail "second run printed: $(cat "$tmp/err")"

# XDG_CONFIG_HOME is honoured when absolute and ignored when relative.
launch "$home" "$tmp/xdg"
expect_display_on "$tmp/xdg/tavrin/settings.ini"
cmp -s "$tmp/xdg/tavrin/settings.ini" "$template" || fail "XDG_CONFIG_HOME file"
launch "$home" "relative/config"
expect_display_on "$settings"

# Through a symbolic link (as from another bin folder) the display is still found.
ln -s "$launcher" "$tmp/link"
run=$tmp/link
launch "$home" -
unset run
expect_display_on "$settings"

# Arguments are refused: the display would ignore a -f path with more after it.
launch "$home" - extra
[ "$rc" = 2 ] || fail "arguments: exit $rc"
[ ! -e "$tmp/args" ] || fail "display started despite arguments"

# Without the template a first run makes no file and starts nothing.
rm "$template"
mkdir -p "$tmp/home2"
launch "$tmp/home2" -
[ "$rc" = 1 ] || fail "missing template: exit $rc"
[ ! -e "$tmp/args" ] || fail "display started without a settings file"
[ ! -e "$tmp/home2/.config/tavrin/settings.ini" ] || fail "file made without a template"
grep -q "template" "$tmp/err" || fail "missing template not reported"

[ "$status" = 0 ] && echo "launcher: all cases pass"
exit "$status"
