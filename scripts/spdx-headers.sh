#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# spdx-headers.sh [--check] [FOLDER]
#
# Puts the project's licence line, "SPDX-License-Identifier: GPL-3.0-or-later"
# (see LICENSE and packaging/copyright), at the top of every source, script
# and build file git tracks in FOLDER (by default the checkout this script is
# in): the first line, or the second after a "#!" line, in the file's own
# comment syntax. A file that already names a licence there is left as it is,
# so the script can be run again at any time. With --check it changes nothing
# and lists the files without the line, failing when there are any.
#
# The files: C++ sources and headers, shell, Python and CMake files, the
# Makefile, any other file that starts with "#!", and the manual pages.
# Data, documentation, the desktop entry and the metainfo (CC0) are not.
set -euo pipefail

check=false
if [ "${1-}" = --check ]; then
    check=true
    shift
fi
cd "${1:-$(dirname "$0")/..}"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "spdx-headers.sh: $PWD is no git checkout" >&2; exit 2; }

line='SPDX-License-Identifier: GPL-3.0-or-later'

# comment FILE: how FILE's comment lines begin; nothing for a file the line
# does not belong in.
comment() {
    case $1 in
        *.cpp | *.h) printf '//' ;;
        *.sh | *.py | *.cmake | *.cmake.in | CMakeLists.txt | */CMakeLists.txt | Makefile | */Makefile) printf '#' ;;
        *.1.in | *.1) printf '.\\"' ;;
        *) if [ "$(head -c 2 -- "$1")" = '#!' ]; then printf '#'; fi ;;
    esac
}

missing=()
mapfile -d '' files < <(git ls-files -z)
for file in "${files[@]}"; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    # The fuzzers' inputs and the handbook are data, whatever they begin with.
    case $file in data/* | tests/reliability/corpus/*) continue ;; esac
    mark=$(comment "$file")
    [ -n "$mark" ] || continue
    # A licence already named in the first two lines stays.
    head -n 2 -- "$file" | grep -q 'SPDX-License-Identifier:' && continue
    if [ "$check" = true ]; then
        missing+=("$file")
        continue
    fi
    new=$file.spdx-$$
    if [ "$(head -c 2 -- "$file")" = '#!' ]; then
        sed "1a $mark $line" -- "$file" >"$new"
    else
        { printf '%s %s\n' "$mark" "$line" && cat -- "$file"; } >"$new"
    fi
    chmod --reference="$file" -- "$new"
    mv -- "$new" "$file"
done

if [ ${#missing[@]} -gt 0 ]; then
    printf 'without the line "%s":\n' "$line" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
