#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the bundled handbook data/vit1 from its reviewed source data/vit1.txt.

data/vit1.txt is the handbook in UTF-8 with LF line ends, one tag line and one
value line after another, exactly as the program reads them. data/vit1 gets the
same lines in Windows-1251 with CR LF line ends. A character Windows-1251
cannot hold stops the script, and data/vit1 is left as it was.

An effect field marks where its record's first warning begins with {!}; the
vitamin page must show that sentence without scrolling (a test of the forms
measures it). The mark is left out of data/vit1.
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, os.pardir, "data")
WARNING_MARK = "{!}"


def main() -> int:
    source = os.path.join(DATA, "vit1.txt")
    target = os.path.join(DATA, "vit1")
    with open(source, "rb") as f:
        raw = f.read()
    if b"\r" in raw:
        sys.exit(f"{source}: carriage return found; the source keeps LF line ends only")
    text = raw.decode("utf-8").replace(WARNING_MARK, "")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    try:
        data = "".join(line + "\r\n" for line in lines).encode("cp1251")
    except UnicodeEncodeError as error:
        line = text.count("\n", 0, error.start) + 1
        sys.exit(f"{source}:{line}: {text[error.start]!r} has no Windows-1251 code")
    fd, temporary = tempfile.mkstemp(dir=DATA, prefix=".vit1.")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
