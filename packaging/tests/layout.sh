#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# An install into a DESTDIR puts every file, and nothing else, in its place
# with its mode, and the launcher knows the real prefix, not the DESTDIR.
. "$(dirname "$0")/common.sh"

root=$scratch/root
install_tree /usr "$root"

expected=$scratch/expected
{
    printf '755 usr/bin/zelmoraa\n'
    printf '755 usr/libexec/zelmoraa/zelmoraa\n'
    printf '644 usr/share/zelmoraa/vit1\n'
    printf '644 usr/share/zelmoraa/foods.tsv\n'
    printf '644 usr/share/zelmoraa/norms.tsv\n'
    printf '644 usr/share/zelmoraa/reader-words.txt\n'
    printf '644 usr/share/applications/%s.desktop\n' "$ZEL_APP_ID"
    printf '644 usr/share/metainfo/%s.metainfo.xml\n' "$ZEL_APP_ID"
    printf '644 usr/share/icons/hicolor/scalable/apps/%s.svg\n' "$ZEL_APP_ID"
    printf '644 usr/share/man/man1/zelmoraa.1.gz\n'
    printf '644 usr/share/man/ru/man1/zelmoraa.1.gz\n'
    printf '644 usr/share/doc/zelmoraa/copyright\n'
    printf '644 usr/share/doc/zelmoraa/changelog.Debian.gz\n'
    printf '644 usr/share/lintian/overrides/zelmoraa\n'
    for size in $ZEL_ICON_SIZES; do
        printf '644 usr/share/icons/hicolor/%sx%s/apps/%s.png\n' "$size" "$size" "$ZEL_APP_ID"
    done
} | sort -k2 >"$expected"
(cd "$root" && find . ! -type d -printf '%m %P\n') | sort -k2 >"$scratch/installed"
check "installed files and modes differ from the expected ones" diff "$expected" "$scratch/installed"

for table in vit1 foods.tsv norms.tsv reader-words.txt; do
    check "the installed $table differs from data/$table" \
        cmp -s "$ZEL_SOURCE_DIR/data/$table" "$root/usr/share/zelmoraa/$table"
done
check "the program does not look for the reader's words where they are installed" \
    [ -f "$root/usr/libexec/zelmoraa/${ZEL_DATA_FROM_PROGRAM:?}/reader-words.txt" ]

# Both manual pages, English and Russian, name the installed files, have no
# warnings, and man finds each under its language.
for page in man1 ru/man1; do
    man=$root/usr/share/man/$page/zelmoraa.1.gz
    check "the manual page $page does not name the installed handbook" \
        sh -c 'gzip -dc "$1" | grep -qF "/usr/share/zelmoraa/vit1"' sh "$man"
    check "the manual page $page has warnings" \
        sh -c '! gzip -dc "$1" | LC_ALL=C.UTF-8 MANROFFSEQ= man --warnings -E UTF-8 -l -Tutf8 -Z - 2>&1 >/dev/null | grep .' \
        sh "$man"
    # Every command of the menu, every key and every file has its paragraph.
    text=$(gzip -dc "$man" | LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l - 2>/dev/null | col -b)
    for item in "Доб. Данных В БД" "Изменить запись…" "Удалить запись…" "Обновить" "Отменить последнее изменение" \
        "Вернуть отменённое изменение" "Поиск…" "Выход" "Источники сведений" "О программе" Ctrl+E F5 Ctrl+F Ctrl+Q Esc Ctrl+Z Alt+Ф Alt+С Alt+A Shift+F10 \
        "zelmoraa/vit1" "zelmoraa/vit1.bak" "zelmoraa/vit1.bak.info" "/usr/share/zelmoraa/vit1" "/usr/libexec/zelmoraa/zelmoraa" \
        --help --version XDG_DATA_HOME; do
        check "the manual page $page says nothing of $item" sh -c 'printf "%s" "$1" | grep -qF -- "$2"' sh "$text" "$item"
    done
done
english=$(MANPATH=$root/usr/share/man LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 zelmoraa 2>/dev/null | col -b)
russian=$(MANPATH=$root/usr/share/man LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -L ru zelmoraa 2>/dev/null | col -b)
check "man zelmoraa is not the English page" sh -c 'printf "%s" "$1" | grep -q "^COMMANDS"' sh "$english"
check "man -L ru zelmoraa is not the Russian page" sh -c 'printf "%s" "$1" | grep -q "^КОМАНДЫ"' sh "$russian"

launcher=$root/usr/bin/zelmoraa
check "the launcher is not valid sh" sh -n "$launcher"
check "the launcher does not start the program under /usr" \
    grep -qx "program='/usr/libexec/zelmoraa/zelmoraa'" "$launcher"
check "the launcher does not copy the handbook from under /usr" \
    grep -qx "original='/usr/share/zelmoraa/vit1'" "$launcher"
check "an installed file names the DESTDIR" sh -c '! grep -rqF "$1" "$2"' sh "$root" "$root"

# Width and height from the PNG header, as "WxH".
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}
for size in $ZEL_ICON_SIZES; do
    png=$root/usr/share/icons/hicolor/${size}x$size/apps/$ZEL_APP_ID.png
    [ -f "$png" ] || continue
    check "the ${size}x$size icon is $(png_size "$png")" [ "$(png_size "$png")" = "${size}x$size" ]
done

finish
