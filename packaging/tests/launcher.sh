#!/bin/sh
# The installed launcher, with the program replaced by a stub that prints its
# working folder: it makes the user's folder, copies the handbook into it once,
# never replaces a store that is there, and says clearly why it cannot start.
. "$(dirname "$0")/common.sh"

# A prefix with a space and a quote shows the paths are quoted in the launcher.
prefix="$scratch/pre fix'1"
install_tree "$prefix"
launcher=$prefix/bin/zelmoraa
original=$prefix/share/zelmoraa/vit1
program=$prefix/libexec/zelmoraa/zelmoraa
printf '#!/bin/sh\npwd\n' >"$program"
# The copy must be writable whatever the original's mode.
chmod 0444 "$original"
# A relative folder the launcher wrongly took would land here.
cd "$scratch" || exit 1

home=$scratch/home
xdg=$scratch/xdg
mkdir -p "$home"

# The dialogs a failed start shows, replaced by stubs that note what they were
# asked to show; notify-send fails while $scratch/no-notify exists, as it does
# on a desktop without a notification service.
stubs=$scratch/stubs
mkdir -p "$stubs"
printf '#!/bin/sh\n[ ! -e "%s/no-notify" ] || exit 1\nprintf "notify-send %%s\\n" "$*" >>"%s/dialog"\n' \
    "$scratch" "$scratch" >"$stubs/notify-send"
printf '#!/bin/sh\nprintf "xmessage %%s\\n" "$*" >>"%s/dialog"\n' "$scratch" >"$stubs/xmessage"
chmod +x "$stubs/notify-send" "$stubs/xmessage"

# launch VAR=VALUE...: runs the launcher with only these variables (and PATH,
# the stubs first), leaving its output in $out, its errors in $err, its exit
# status in $status and the dialogs it showed in $dialog.
launch() {
    rm -f "$scratch/dialog"
    out=$(env -i PATH="$stubs:$PATH" "$@" "$launcher" ${argument+"$argument"} 2>"$scratch/err")
    status=$?
    err=$(cat "$scratch/err")
    dialog=$(cat "$scratch/dialog" 2>/dev/null)
}

# expect_start FOLDER VAR=VALUE...: the launcher starts the program in FOLDER.
expect_start() {
    folder=$1
    shift
    launch "$@"
    check "launch with $* failed: $err" [ "$status" -eq 0 ]
    check "launch with $* started the program in '$out', not '$folder'" [ "$out" = "$folder" ]
    check "launch with $* showed a dialog: $dialog" [ -z "$dialog" ]
}

# expect_refusal TEXT VAR=VALUE...: the launcher stops with TEXT on stderr.
expect_refusal() {
    text=$1
    shift
    launch "$@"
    check "launch with $* did not fail" [ "$status" -ne 0 ]
    check "launch with $* said '$err', not '$text'" sh -c 'printf "%s" "$1" | grep -qF "$2"' sh "$err" "$text"
    check "launch with $* started the program" [ -z "$out" ]
    check "launch with $* showed '$dialog', not '$text', in a notification" \
        sh -c 'printf "%s" "$1" | grep -q "^notify-send .*Zelmora не запускается.*$2"' sh "$dialog" "$text"
}

# First use: the folder is made and gets a writable copy of the handbook.
store=$xdg/zelmoraa/vit1
expect_start "$xdg/zelmoraa" HOME="$home" XDG_DATA_HOME="$xdg"
check "the handbook was not copied" cmp -s "$original" "$store"
check "the copy is not writable by its owner" [ -n "$(find "$store" -perm -u+w)" ]
check "a partial copy was left behind" [ -z "$(find "$xdg/zelmoraa" -name '.vit1.*')" ]
check "the HOME fallback was used although XDG_DATA_HOME is set" [ ! -e "$home/.local" ]

# Later uses keep what the user changed, even with the original gone.
printf 'a99\r\nmy vitamin\r\n' >>"$store"
cp "$store" "$scratch/changed"
expect_start "$xdg/zelmoraa" HOME="$home" XDG_DATA_HOME="$xdg"
check "the user's store was replaced" cmp -s "$scratch/changed" "$store"
mv "$original" "$scratch/original"
expect_start "$xdg/zelmoraa" HOME="$home" XDG_DATA_HOME="$xdg"
check "the user's store was touched without an original" cmp -s "$scratch/changed" "$store"
mv "$scratch/original" "$original"

# A store that is empty, or a link (even a dangling one), is the user's too.
for kind in empty link dangling; do
    data=$scratch/$kind
    mkdir -p "$data/zelmoraa"
    case $kind in
        empty) : >"$data/zelmoraa/vit1" ;;
        link) printf 'elsewhere\n' >"$scratch/elsewhere" && ln -s "$scratch/elsewhere" "$data/zelmoraa/vit1" ;;
        dangling) ln -s "$scratch/nowhere" "$data/zelmoraa/vit1" ;;
    esac
    expect_start "$data/zelmoraa" HOME="$home" XDG_DATA_HOME="$data"
    case $kind in
        empty) check "the empty store was filled" [ ! -s "$data/zelmoraa/vit1" ] ;;
        link) check "the linked store was replaced" [ -L "$data/zelmoraa/vit1" ] &&
            check "the link's target was changed" [ "$(cat "$scratch/elsewhere")" = elsewhere ] ;;
        dangling) check "the dangling link was replaced" [ -L "$data/zelmoraa/vit1" ] &&
            check "the dangling link's target was made" [ ! -e "$scratch/nowhere" ] ;;
    esac
done

# Without a usable XDG_DATA_HOME the folder is under HOME.
expect_start "$home/.local/share/zelmoraa" HOME="$home"
check "the handbook was not copied under HOME" cmp -s "$original" "$home/.local/share/zelmoraa/vit1"
expect_start "$home/.local/share/zelmoraa" HOME="$home" XDG_DATA_HOME=
expect_start "$home/.local/share/zelmoraa" HOME="$home" XDG_DATA_HOME=relative/data

# Refusals. As root no permission stops anything, so the faults are made of
# files standing where folders belong, and of missing files.
expect_refusal "HOME" XDG_DATA_HOME=relative
: >"$scratch/file"
expect_refusal "cannot create the working folder $scratch/file/zelmoraa" HOME="$home" XDG_DATA_HOME="$scratch/file"
mv "$original" "$scratch/original"
expect_refusal "the bundled handbook $original is missing" HOME="$home" XDG_DATA_HOME="$scratch/fresh"
check "a store was left without an original" [ ! -e "$scratch/fresh/zelmoraa/vit1" ]
mv "$scratch/original" "$original"
rm "$program"
expect_refusal "the program $program is missing" HOME="$home" XDG_DATA_HOME="$xdg"

# Without a notification service the failure shows in a small window; from a
# terminal it shows on stderr only.
: >"$scratch/no-notify"
launch HOME="$home" XDG_DATA_HOME="$xdg"
check "without notifications the failure showed '$dialog'" \
    sh -c 'printf "%s" "$1" | grep -q "^xmessage .*Zelmora не запускается: the program .* is missing"' sh "$dialog"
rm "$scratch/no-notify"
if command -v script >/dev/null; then
    rm -f "$scratch/dialog"
    said=$(ZEL_STUBS=$stubs ZEL_HOME=$home ZEL_XDG=$xdg ZEL_LAUNCHER=$launcher SHELL=/bin/sh script -qec \
        'env -i PATH="$ZEL_STUBS:$PATH" HOME="$ZEL_HOME" XDG_DATA_HOME="$ZEL_XDG" "$ZEL_LAUNCHER"' /dev/null)
    check "in a terminal the launcher said '$said'" sh -c 'printf "%s" "$1" | grep -q "is missing"' sh "$said"
    check "a failure in a terminal showed a dialog" [ ! -e "$scratch/dialog" ]
fi

# --help and --version are answered by the launcher itself; other arguments
# are refused. The program is gone by now, so none of them started it.
argument=--version
launch HOME="$home" XDG_DATA_HOME="$xdg"
check "--version said '$out'" [ "$status" -eq 0 ] && [ "$out" = "zelmoraa 1.0" ]
argument=--help
launch HOME="$home" XDG_DATA_HOME="$xdg"
check "--help said '$out'" [ "$status" -eq 0 ] && printf '%s' "$out" | grep -q '^Usage: zelmoraa \[--help | --version\]'
check "--help does not name the bundled handbook" sh -c 'printf "%s" "$1" | grep -qF "$2"' sh "$out" "$original"
argument=--frobnicate
launch HOME="$home" XDG_DATA_HOME="$xdg"
check "an unknown argument gave status $status and '$err'" \
    [ "$status" -eq 2 ] && printf '%s' "$err" | grep -q 'unknown argument --frobnicate'
unset argument

finish
