#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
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

# expect_refusal TEXT VAR=VALUE...: the launcher stops with TEXT on stderr,
# and says so in a notification titled $title.
expect_refusal() {
    text=$1
    shift
    launch "$@"
    check "launch with $* did not fail" [ "$status" -ne 0 ]
    check "launch with $* said '$err', not '$text'" sh -c 'printf "%s" "$1" | grep -qF "$2"' sh "$err" "$text"
    check "launch with $* started the program" [ -z "$out" ]
    check "launch with $* showed '$dialog', not '$text', in a notification" \
        sh -c 'printf "%s" "$1" | grep -q "^notify-send .*$3.*$2"' sh "$dialog" "$text" "$title"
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

# Refusals, in English and, under a Russian locale, in Russian. As root no
# permission stops anything, so the faults are made of files standing where
# folders belong, and of missing files.
: >"$scratch/file"
for locale in C.UTF-8 ru_RU.UTF-8; do
    case $locale in
        ru*)
            title='Zelmora не запускается'
            no_home='не удаётся найти рабочую папку: ни XDG_DATA_HOME, ни HOME'
            no_folder="не удаётся создать рабочую папку $scratch/file/zelmoraa"
            no_original="не найден справочник из поставки $original; переустановите программу"
            no_program="не найдена сама программа $program; переустановите программу"
            ;;
        *)
            title='Zelmora cannot start'
            no_home='cannot find the working folder: neither XDG_DATA_HOME nor HOME'
            no_folder="cannot create the working folder $scratch/file/zelmoraa"
            no_original="the bundled handbook $original is missing; reinstall the program"
            no_program="the program $program is missing; reinstall the program"
            ;;
    esac
    expect_refusal "$no_home" LANG=$locale XDG_DATA_HOME=relative
    expect_refusal "$no_folder" LANG=$locale HOME="$home" XDG_DATA_HOME="$scratch/file"
    mv "$original" "$scratch/original"
    expect_refusal "$no_original" LANG=$locale HOME="$home" XDG_DATA_HOME="$scratch/fresh"
    check "a store was left without an original" [ ! -e "$scratch/fresh/zelmoraa/vit1" ]
    mv "$scratch/original" "$original"
    mv "$program" "$scratch/program"
    expect_refusal "$no_program" LANG=$locale HOME="$home" XDG_DATA_HOME="$xdg"
    mv "$scratch/program" "$program"
done
rm "$program"
title='Zelmora cannot start'
expect_refusal "the program $program is missing" HOME="$home" XDG_DATA_HOME="$xdg"

# Without a notification service the failure shows in a small window; from a
# terminal it shows on stderr only.
: >"$scratch/no-notify"
launch HOME="$home" XDG_DATA_HOME="$xdg"
check "without notifications the failure showed '$dialog'" \
    sh -c 'printf "%s" "$1" | grep -q "^xmessage .*Zelmora cannot start: the program .* is missing"' sh "$dialog"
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
check "--version said '$out'" sh -c '[ "$1" -eq 0 ] && [ "$2" = "zelmoraa 1.0" ]' sh "$status" "$out"
argument=--help
launch HOME="$home" XDG_DATA_HOME="$xdg"
check "--help said '$out'" \
    sh -c '[ "$1" -eq 0 ] && printf "%s" "$2" | grep -q "^Usage: zelmoraa \[--help | --version\]"' sh "$status" "$out"
check "--help does not name the bundled handbook" sh -c 'printf "%s" "$1" | grep -qF "$2"' sh "$out" "$original"
# The language follows the locale as gettext's would: LC_ALL, LC_MESSAGES,
# LANG, and LANGUAGE's first language unless the locale is C. Each row is a
# locale setting and the language --help is in.
for row in \
    ru:LANG=ru_RU.UTF-8 ru:LANG=ru_UA.UTF-8 ru:LANG=ru \
    ru:LC_MESSAGES=ru_RU.UTF-8,LANG=C.UTF-8 ru:LC_ALL=ru_RU.UTF-8,LANG=en_US.UTF-8 \
    en:LC_ALL=C,LANG=ru_RU.UTF-8 en:LC_ALL=en_US.UTF-8,LC_MESSAGES=ru_RU.UTF-8 \
    ru:LANG=en_US.UTF-8,LANGUAGE=ru:en en:LANG=C,LANGUAGE=ru en:LANG=ru_RU.UTF-8,LANGUAGE=en \
    en:LANG=en_GB.UTF-8 en:LANG=rue_SK en: ; do
    want=${row%%:*}
    settings=$(printf '%s' "${row#*:}" | tr ',' ' ')
    # (The settings are words without spaces, split on purpose.)
    # shellcheck disable=SC2086
    launch HOME="$home" XDG_DATA_HOME="$xdg" $settings
    case $want in
        ru) first='Использование: zelmoraa [--help | --version]' ;;
        *) first='Usage: zelmoraa [--help | --version]' ;;
    esac
    check "--help under '$settings' began '$(printf '%s' "$out" | head -n 1)', not '$first'" \
        [ "$(printf '%s' "$out" | head -n 1)" = "$first" ]
done
check "the Russian --help does not name the bundled handbook" sh -c '
    out=$(env -i LANG=ru_RU.UTF-8 "$1" --help) && printf "%s" "$out" | grep -qF "$2"' sh "$launcher" "$original"

argument=--frobnicate
launch HOME="$home" XDG_DATA_HOME="$xdg"
check "an unknown argument gave status $status and '$err'" \
    sh -c '[ "$1" -eq 2 ] && printf "%s" "$2" | grep -q "unknown argument --frobnicate"' sh "$status" "$err"
launch HOME="$home" XDG_DATA_HOME="$xdg" LANG=ru_RU.UTF-8
check "an unknown argument under a Russian locale gave status $status and '$err'" \
    sh -c '[ "$1" -eq 2 ] && printf "%s" "$2" | grep -q "неизвестный аргумент --frobnicate"' sh "$status" "$err"
unset argument

finish
