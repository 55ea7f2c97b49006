#!/usr/bin/env python3
"""What a static link put into an executable, from the linker's map file.

    static_parts.py MAP OUT

Reads the map that `ld -Map` wrote and lists every input file that went into
the executable and that a Debian package installed: the object files loaded,
and each archive at least one member of which was included. OUT gets one line
a file: the binary package, its source package, that source's version (as
dpkg knows them: what Static-Built-Using names), and the file. Files of the
build itself (the tool's own objects) belong to no package and are left out.
"""
import os
import re
import subprocess
import sys


def used_files(map_path):
    text = open(map_path, encoding="utf-8", errors="replace").read()
    used = set()
    # "Archive member included to satisfy reference by file (symbol)": each
    # entry starts at the beginning of a line with archive(member).
    head, _, rest = text.partition("Archive member included to satisfy reference by file (symbol)")
    members, _, _ = rest.partition("\n\n\n") if rest else ("", "", "")
    for line in members.splitlines():
        found = re.match(r"^(/\S+\.a)\(", line)
        if found:
            used.add(os.path.realpath(found.group(1)))
    for found in re.finditer(r"^LOAD (/\S+)$", text, re.M):
        if not found.group(1).endswith(".a"):
            used.add(os.path.realpath(found.group(1)))
    return sorted(used)


def package_of(path):
    result = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    package = result.stdout.split(":")[0].strip() if ": " in result.stdout else None
    arch_qualified = result.stdout.split(": ")[0]
    fields = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}\t${source:Version}", arch_qualified],
                            capture_output=True, text=True, check=True).stdout
    return package, fields


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lines = []
    for path in used_files(sys.argv[1]):
        owner = package_of(path)
        if owner is not None:
            lines.append("%s\t%s\t%s\n" % (owner[0], owner[1], path))
    if not lines:
        sys.exit("%s: no file of a Debian package in the link: is this a map of a static link?" % sys.argv[1])
    with open(sys.argv[2], "w") as out:
        out.writelines(lines)


main()
