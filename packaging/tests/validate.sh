#!/bin/sh
# The installed desktop entry and metainfo pass their validators and point at
# the installed launcher, icon and desktop entry.
. "$(dirname "$0")/common.sh"

root=$scratch/root
install_tree /usr "$root"
share=$root/usr/share
desktop=$share/applications/$ZEL_APP_ID.desktop
metainfo=$share/metainfo/$ZEL_APP_ID.metainfo.xml

check "desktop-file-validate rejects the desktop entry" desktop-file-validate "$desktop"
check "appstreamcli rejects the metainfo" appstreamcli validate --no-net "$metainfo"

value() { sed -n "s/^$1=//p" "$desktop"; }
check "Exec does not name the installed launcher" [ -x "$root/usr/bin/$(value Exec)" ]
check "the icon named by the desktop entry is not installed" \
    [ -f "$share/icons/hicolor/scalable/apps/$(value Icon).svg" ]
check "the metainfo does not launch the installed desktop entry" \
    grep -q "<launchable type=\"desktop-id\">$ZEL_APP_ID.desktop</launchable>" "$metainfo"
check "the metainfo lacks a Russian summary" grep -q '<summary xml:lang="ru">' "$metainfo"

finish
