#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source, script and build file git tracks carries the licence line
# scripts/spdx-headers.sh puts there; and the script, on a small checkout of
# every kind of file, puts it in the right place in each file's own comment
# syntax, leaves everything else alone, and changes nothing when run again.
set -u
source_dir=$(cd "$(dirname "$0")/.." && pwd)
script=$source_dir/scripts/spdx-headers.sh
failures=0
fail() {
    printf 'FAIL: %s\n' "$1" >&2
    failures=$((failures + 1))
}

git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo 'not a git checkout'; exit 77; }
"$script" --check "$source_dir" || fail "tracked files lack the licence line (run scripts/spdx-headers.sh)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
git init -q .
mkdir -p sub data tests/reliability/corpus
printf '#include "a.h"\n' >a.cpp
printf '#pragma once\n' >a.h
printf '#!/bin/sh\necho hi\n' >run
chmod 0750 run
printf '#!/usr/bin/env python3\nprint(1)\n' >tool.py
printf 'import os\n' >lib.py
printf 'project(x)\n' >CMakeLists.txt
printf 'add_library(y)\n' >sub/CMakeLists.txt
printf 'all:\n\ttrue\n' >Makefile
printf 'set(a 1)\n' >x.cmake
printf 'set(b @B@)\n' >y.cmake.in
printf '.TH X 1\n' >page.1.in
printf 'echo\n' >plain.sh
printf '// SPDX-License-Identifier: MIT\nint x;\n' >licensed.cpp
printf '#!/bin/sh\n# SPDX-License-Identifier: MIT\n' >licensed.sh
printf 'notes\n' >notes.md
printf '[Desktop Entry]\n' >app.desktop
printf '#!not a script\n' >data/vit1
printf '#!fuzz input\n' >tests/reliability/corpus/input
printf 'no newline at the end' >tail.cpp
printf 'untracked\n' >untracked.cpp
git add -- . ':!untracked.cpp'

# expect FILE CONTENT: FILE holds exactly CONTENT (printf's escapes).
expect() {
    if [ "$(od -An -c -- "$1")" != "$(printf "$2" | od -An -c)" ]; then
        fail "$1 holds '$(cat -- "$1")'"
    fi
}
line='SPDX-License-Identifier: GPL-3.0-or-later'
"$script" --check "$scratch" 2>/dev/null && fail "--check passed on files without the line"
"$script" "$scratch" || fail "the script failed"
expect a.cpp "// $line\n#include \"a.h\"\n"
expect a.h "// $line\n#pragma once\n"
expect run "#!/bin/sh\n# $line\necho hi\n"
expect tool.py "#!/usr/bin/env python3\n# $line\nprint(1)\n"
expect lib.py "# $line\nimport os\n"
expect CMakeLists.txt "# $line\nproject(x)\n"
expect sub/CMakeLists.txt "# $line\nadd_library(y)\n"
expect Makefile "# $line\nall:\n\ttrue\n"
expect x.cmake "# $line\nset(a 1)\n"
expect y.cmake.in "# $line\nset(b @B@)\n"
expect page.1.in ".\\\\\" $line\n.TH X 1\n"
expect plain.sh "# $line\necho\n"
expect licensed.cpp '// SPDX-License-Identifier: MIT\nint x;\n'
expect licensed.sh '#!/bin/sh\n# SPDX-License-Identifier: MIT\n'
expect notes.md 'notes\n'
expect app.desktop '[Desktop Entry]\n'
expect data/vit1 '#!not a script\n'
expect tests/reliability/corpus/input '#!fuzz input\n'
expect tail.cpp "// $line\nno newline at the end"
expect untracked.cpp 'untracked\n'
[ "$(stat -c %a run)" = 750 ] || fail "run's mode became $(stat -c %a run)"
[ -z "$(find . -name '*.spdx-*')" ] || fail "the script left temporary files"

# Run again: nothing changes, and --check passes.
before=$(find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 md5sum)
"$script" "$scratch" || fail "the second run failed"
after=$(find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 md5sum)
[ "$before" = "$after" ] || fail "a second run changed files"
"$script" --check "$scratch" || fail "--check fails after the script ran"

[ "$failures" -eq 0 ] || exit 1
printf 'all checks passed\n'
