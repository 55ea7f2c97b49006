#!/usr/bin/env python3
"""The licences of what the static links put into the shipped executables.

    licences.py debian FILE  writes the .deb's copyright file (the build does,
                             into its build tree, for the toolchain at hand)
    licences.py windows      writes packaging/windows/THIRD-PARTY.txt

Both are read from the copyright files of the installed Debian packages
(/usr/share/doc/<package>/copyright), so that the texts are the ones the
toolchain came with. The package test package_licences
(tests/package/package_test.sh) holds the build's copyright file against the
static link's parts. THIRD-PARTY.txt is kept in the source tree: run it again
after the mingw-w64 toolchain changes, which package_zip says when it is due.

debian: Dotfold's own paragraphs (packaging/debian/copyright.dotfold), then
musl's paragraphs (its files re-rooted under static/musl/, its packaging's
left out), then libgcc's (GPL-3+ with the GCC Runtime Library Exception 3.1).
windows: the mingw-w64 run time's licence (ZPL-2.1, and what its crt files
carry) and libgcc's, as plain text for LICENSE.txt.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DOC = "/usr/share/doc"
# The major version of the gcc that links the executables: Debian names its
# packages after it (gcc-12-base, libgcc-12-dev).
GCC = subprocess.run(["gcc", "-dumpversion"], capture_output=True, text=True, check=True).stdout.strip().split(".")[0]


def paragraphs(path):
    text = open(path, encoding="utf-8").read()
    return [p for p in re.split(r"\n\s*\n", text.strip("\n")) if p.strip()]


def field(paragraph, name):
    found = re.search(r"^%s:[ \t]*(.*(?:\n[ \t].*)*)" % re.escape(name), paragraph, re.M)
    return found.group(1) if found else None


def exception_text():
    """The GCC Runtime Library Exception 3.1, as gcc's copyright file has it."""
    text = open(os.path.join(DOC, "gcc-%s-base" % GCC, "copyright"), encoding="utf-8").read()
    start = text.index("GCC RUNTIME LIBRARY EXCEPTION")
    end = text.index("consistent with the licensing of the Independent Modules.", start)
    end = text.index("\n\n", text.index("No Weakening of GCC Copyleft", end))
    end = text.index("\n\n", end + 2)
    return text[start:end].rstrip()


def indented(text):
    return "\n".join(" " + line if line.strip() else " ." for line in text.splitlines())


GPL3_EXCEPTION_NOTICE = """\
This library is free software; you can redistribute it and/or modify it under
the terms of the GNU General Public License as published by the Free Software
Foundation; either version 3, or (at your option) any later version.

This library is distributed in the hope that it will be useful, but WITHOUT ANY
WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A
PARTICULAR PURPOSE. See the GNU General Public License for more details.

Under Section 7 of GPL version 3, you are granted additional permissions
described in the GCC Runtime Library Exception, version 3.1, as published by
the Free Software Foundation.

On Debian systems, the complete text of the GNU General Public License
version 3 can be found in /usr/share/common-licenses/GPL-3."""


def debian():
    out = [open(os.path.join(HERE, "debian", "copyright.dotfold"), encoding="utf-8").read().rstrip("\n")]
    musl = paragraphs(os.path.join(DOC, "musl", "copyright"))
    files, licences = [], []
    for p in musl[1:]:
        patterns = field(p, "Files")
        if patterns is None:
            licences.append(p)
            continue
        names = patterns.split()
        if all(n.startswith("debian/") for n in names):
            continue  # musl's own packaging, not linked into anything
        rerooted = "\n       ".join("static/musl/" + n for n in names)
        rest = re.sub(r"^Files:.*(?:\n[ \t].*)*\n", "", p, flags=re.M)
        files.append("Files: " + rerooted + "\n" + rest)
    files[0] += ("\nComment: Not in this source tree: usr/bin/dotfold is linked statically against\n"
                 " musl, the C library (Debian package musl-dev of the package's architecture:\n"
                 " libc.a), and holds the parts of it that it uses. The static/musl/\n"
                 " paragraphs are musl's own, from its Debian copyright file, with its files\n"
                 " under static/musl/.")
    out += files
    out.append("Files: static/libgcc/*\n"
               "Copyright: 1988-2022 Free Software Foundation, Inc.\n"
               "License: GPL-3+ with GCC-exception-3.1\n"
               "Comment: Not in this source tree: the static link of usr/bin/dotfold puts in\n"
               " whatever it needs of libgcc.a (Debian packages libgcc-{0}-dev on amd64,\n"
               " libgcc-{0}-dev-arm64-cross on arm64; source package gcc-{0} or gcc-{0}-cross).".format(GCC))
    out += licences
    out.append("License: GPL-3+ with GCC-exception-3.1\n" + indented(GPL3_EXCEPTION_NOTICE + "\n\n" + exception_text()))
    return "\n\n".join(out) + "\n"


def windows():
    mingw = paragraphs(os.path.join(DOC, "mingw-w64-common", "copyright"))
    own = {}
    for p in mingw:
        name = field(p, "License")
        if name and field(p, "Files") is None:
            own[name.split("\n")[0].strip()] = p
    crt = []
    for p in mingw[1:]:
        patterns = field(p, "Files")
        if patterns and (patterns.strip() == "*" or patterns.split()[0].startswith("mingw-w64-crt/")):
            crt.append(p)
    lines = ["Dotfold.exe is linked statically and holds parts of these, under their",
             "own licences:",
             "",
             "- the mingw-w64 run time (crt2.o, libmingw32.a, libmingwex.a and the import",
             "  libraries; Debian package mingw-w64-x86-64-dev, from the source package",
             "  mingw-w64), whose copyright notices and licences follow as the Debian",
             "  package gives them;",
             "- GCC's run-time library libgcc (crtbegin.o, crtend.o, libgcc.a; Debian",
             "  package gcc-mingw-w64-x86-64-win32, from the source package",
             "  gcc-mingw-w64), under the GNU General Public License version 3 with the",
             "  GCC Runtime Library Exception, version 3.1, which follows.",
             "", "", "=== mingw-w64 run time", ""]
    used = set()
    for p in crt:
        lines += [p, ""]
        used.add((field(p, "License") or "").split("\n")[0].strip())
    for name in sorted(n for n in used if n in own):
        lines += [own[name], ""]
    lines += ["", "=== libgcc (GCC run-time library)", "",
              "Copyright (C) 1988-2022 Free Software Foundation, Inc.", "",
              GPL3_EXCEPTION_NOTICE.replace("On Debian systems, the complete text",
                                            "The complete text").replace(
                  "can be found in /usr/share/common-licenses/GPL-3.", "is at https://www.gnu.org/licenses/gpl-3.0.html."),
              "", exception_text(), ""]
    return "\n".join(lines)


if len(sys.argv) == 3 and sys.argv[1] == "debian":
    target = sys.argv[2]
    text = debian()
elif len(sys.argv) == 2 and sys.argv[1] == "windows":
    target = os.path.join(HERE, "windows", "THIRD-PARTY.txt")
    text = windows()
else:
    sys.exit(__doc__)
open(target, "w", encoding="utf-8").write(text)
print("wrote", target)
