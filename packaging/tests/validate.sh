#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed desktop entry and metainfo pass their validators and point at
# the installed launcher, icon and desktop entry.
. "$(dirname "$0")/common.sh"

root=$scratch/root
install_tree /usr "$root"
share=$root/usr/share
desktop=$share/applications/$ZEL_APP_ID.desktop
metainfo=$share/metainfo/$ZEL_APP_ID.metainfo.xml

# Both validators, the pedantic hints included, have nothing to say.
check "desktop-file-validate has remarks on the desktop entry" \
    sh -c 'said=$(desktop-file-validate "$1" 2>&1) && [ -z "$said" ] || { printf "%s\n" "$said"; false; }' sh "$desktop"
check "appstreamcli has remarks on the metainfo" \
    sh -c 'said=$(appstreamcli validate --pedantic --no-net --no-color "$1" 2>&1) &&
        ! printf "%s\n" "$said" | grep -q "^[EWIP]: " || { printf "%s\n" "$said"; false; }' sh "$metainfo"

value() { sed -n "s/^$1=//p" "$desktop"; }
check "Exec does not name the installed launcher" [ -x "$root/usr/bin/$(value Exec)" ]
check "the icon named by the desktop entry is not installed" \
    [ -f "$share/icons/hicolor/scalable/apps/$(value Icon).svg" ]
check "the metainfo does not launch the installed desktop entry" \
    grep -q "<launchable type=\"desktop-id\">$ZEL_APP_ID.desktop</launchable>" "$metainfo"
check "the metainfo lacks a Russian summary" grep -q '<summary xml:lang="ru">' "$metainfo"
check "the metainfo does not name the licence of LICENSE" \
    sh -c 'grep -q "<project_license>GPL-3.0-or-later</project_license>" "$1" &&
        grep -q "GNU GENERAL PUBLIC LICENSE" "$2" && grep -q "Version 3, 29 June 2007" "$2"' sh "$metainfo" \
    "$ZEL_SOURCE_DIR/LICENSE"
check "the metainfo names a made-up address" sh -c '! grep -q "example\\.org" "$1"' sh "$metainfo"
check "the release has no description" \
    sh -c 'sed -n "/<release /,/<\/release>/p" "$1" | grep -q "<description>"' sh "$metainfo"
# The date the tree was configured with (the build's day, or
# SOURCE_DATE_EPOCH's), not today's: a tree configured before midnight is
# checked after it too.
: "${ZEL_RELEASE_DATE:?}"
check "the release date $ZEL_RELEASE_DATE is no date" sh -c 'date -u -d "$1" +%Y-%m-%d | grep -qx "$1"' sh \
    "$ZEL_RELEASE_DATE"
check "the release is not dated by the build" \
    grep -q "<release version=\"[^\"]*\" date=\"$ZEL_RELEASE_DATE\"" "$metainfo"

check "the desktop entry does not ask for startup notification" [ "$(value StartupNotify)" = true ]
main=$(value Categories | tr ';' '\n' |
    grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility')
check "the desktop entry lists $main main categories, not one" [ "$main" -eq 1 ]
# English by default, Russian under a Russian locale: each names vitamins.
for key in GenericName Comment Keywords; do
    check "the desktop entry's $key is not English" sh -c 'printf "%s" "$1" | grep -q "^[ -~]*[Vv]itamin[ -~]*$"' sh \
        "$(value "$key")"
    check "the desktop entry's $key[ru] is not Russian" sh -c 'printf "%s" "$1" | grep -qF витамин' sh \
        "$(value "$key\\[ru\\]")"
done
check "the Russian keywords lack the English ones" \
    sh -c 'printf "%s" "$1" | grep -q "vitamins"' sh "$(value 'Keywords\[ru\]')"

# The screenshot for software centres, shipped in the repository, is as large
# as they ask for.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}
set -- $(png_size "$ZEL_SOURCE_DIR/docs/screenshot.png")
check "docs/screenshot.png is $1 x $2, below 624 x 351" [ "${1:-0}" -ge 624 ] && [ "${2:-0}" -ge 351 ]

finish
