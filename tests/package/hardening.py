#!/usr/bin/env python3
"""The hardening of the shipped executables, read from their headers.

    hardening.py elf FILE [--symbols] [--dynamic]
                                        a native dotfold: a static-pie ELF file
    hardening.py pe FILE [--map MAP]    Dotfold.exe, with the link map that the
                                        Windows build writes beside it
                                        (default: Dotfold.map in its folder)

elf: ET_DYN with no program interpreter and no library needed (static-pie), a
GNU_RELRO segment, BIND_NOW (DF_BIND_NOW in DT_FLAGS, or DF_1_NOW in
DT_FLAGS_1), a GNU_STACK segment without execute permission, and no segment
both writable and executable. --symbols (for an unstripped copy): the symbol
table names __stack_chk_fail, so the stack protector is in the code.
--dynamic (the sanitizer builds, linked against shared libraries): a PIE with
an interpreter and libraries, hardened otherwise the same.
pe: a PE32+ file whose DllCharacteristics hold DYNAMIC_BASE, HIGH_ENTROPY_VA
and NX_COMPAT, and whose import table names KERNEL32 and no DLL beyond it,
msvcrt (version.dll is loaded when a version is read, never imported). The
stack protector, from the cross-reference table of
the link map (ld --cref): __stack_chk_guard and __stack_chk_fail defined by
the tool's own stack_guard.cc (not by libssp, which no file of the link may
come from), both referred to from the tool's library, and neither from the
entry point's object, whose main runs while the guard is seeded.
Prints each failed check and exits 1 when any failed.
"""
import os
import struct
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


PT_DYNAMIC, PT_INTERP, PT_GNU_STACK, PT_GNU_RELRO = 2, 3, 0x6474E551, 0x6474E552
PF_X, PF_W = 1, 2
DT_NULL, DT_NEEDED, DT_FLAGS, DT_FLAGS_1 = 0, 1, 30, 0x6FFFFFFB
DF_BIND_NOW, DF_1_NOW = 0x8, 0x1
ET_DYN = 3
SHT_SYMTAB = 2


def elf(path, symbols, dynamic):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit("%s is no 64-bit little-endian ELF file" % path)
    (e_type, _, _, _, e_phoff, e_shoff, _, _, e_phentsize, e_phnum, e_shentsize, e_shnum,
     _) = struct.unpack_from("<HHIQQQIHHHHHH", data, 16)
    check(e_type == ET_DYN, "e_type is %d, not ET_DYN (position-independent)" % e_type)
    segments = []
    for i in range(e_phnum):
        p_type, p_flags, p_offset, _, _, p_filesz, _, _ = struct.unpack_from(
            "<IIQQQQQQ", data, e_phoff + i * e_phentsize)
        segments.append((p_type, p_flags, p_offset, p_filesz))
    types = [s[0] for s in segments]
    check(dynamic or PT_INTERP not in types, "a PT_INTERP segment: it needs a program interpreter")
    check(PT_GNU_RELRO in types, "no PT_GNU_RELRO segment")
    stacks = [s for s in segments if s[0] == PT_GNU_STACK]
    check(len(stacks) == 1, "no PT_GNU_STACK segment: the stack would be executable")
    check(all(not s[1] & PF_X for s in stacks), "PT_GNU_STACK allows execution")
    check(all(s[1] & (PF_W | PF_X) != PF_W | PF_X for s in segments), "a segment both writable and executable")
    tags = {}
    needed = 0
    for s in segments:
        if s[0] != PT_DYNAMIC:
            continue
        for at in range(s[2], s[2] + s[3], 16):
            tag, value = struct.unpack_from("<qQ", data, at)
            if tag == DT_NULL:
                break
            needed += tag == DT_NEEDED
            tags[tag] = value
    check(PT_DYNAMIC in types, "no dynamic section: not a static-pie executable")
    check(dynamic or needed == 0, "it names %d shared libraries (DT_NEEDED)" % needed)
    check(tags.get(DT_FLAGS, 0) & DF_BIND_NOW or tags.get(DT_FLAGS_1, 0) & DF_1_NOW,
          "no BIND_NOW: DT_FLAGS is %#x, DT_FLAGS_1 %#x" % (tags.get(DT_FLAGS, 0), tags.get(DT_FLAGS_1, 0)))
    if symbols:
        names = set()
        sections = [struct.unpack_from("<IIQQQQIIQQ", data, e_shoff + i * e_shentsize) for i in range(e_shnum)]
        for sh in sections:
            if sh[1] != SHT_SYMTAB:
                continue
            strtab = sections[sh[6]]
            for at in range(sh[4], sh[4] + sh[5], 24):
                name = struct.unpack_from("<I", data, at)[0]
                start = strtab[4] + name
                # A symbol of a shared library carries its version: name@VERSION.
                names.add(data[start:data.index(b"\0", start)].decode("ascii", "replace").split("@")[0])
        check(names, "no symbol table: --symbols needs an unstripped copy")
        check("__stack_chk_fail" in names, "__stack_chk_fail is not referenced: no stack protector")


IMAGE_DLLCHARACTERISTICS = {"HIGH_ENTROPY_VA": 0x20, "DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100}
# The system DLLs that Dotfold.exe may import: the Windows API it calls and the
# C run time that ships with Windows.
PE_ALLOWED_DLLS = {"KERNEL32.DLL", "MSVCRT.DLL"}
IMAGE_DIRECTORY_ENTRY_IMPORT = 1


def pe_imports(data, optional):
    """The names of the DLLs in the import table, in upper case."""
    coff = optional - 20
    sections_count, optional_size = struct.unpack_from("<H", data, coff + 2)[0], struct.unpack_from(
        "<H", data, coff + 16)[0]
    sections = []
    for i in range(sections_count):
        size, address, _, raw = struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
        sections.append((address, size, raw))

    def offset(rva):
        for address, size, raw in sections:
            if address <= rva < address + size:
                return raw + rva - address
        sys.exit("RVA %#x lies in no section" % rva)

    table = struct.unpack_from("<I", data, optional + 112 + 8 * IMAGE_DIRECTORY_ENTRY_IMPORT)[0]
    names = []
    at = offset(table) if table else None
    while at is not None:
        descriptor = struct.unpack_from("<IIIII", data, at)
        if not any(descriptor):
            break
        start = offset(descriptor[3])
        names.append(data[start:data.index(b"\0", start)].decode("ascii", "replace").upper())
        at += 20
    return names


def cross_references(map_path):
    """The map's cross-reference table: {symbol: [defining file, referring files...]}."""
    try:
        text = open(map_path, encoding="utf-8", errors="replace").read()
    except OSError as error:
        sys.exit("no link map: %s (the Windows build writes Dotfold.map beside Dotfold.exe)" % error)
    _, found, table = text.partition("\nCross Reference Table\n")
    if not found:
        return text, {}
    symbols = {}
    current = None
    for line in table.splitlines():
        if not line.strip() or line.startswith("Symbol"):
            continue
        if line[0].isspace():
            if current is not None:
                symbols[current].append(line.strip())
            continue
        current, _, where = line.partition(" ")
        symbols[current] = [where.strip()]
    return text, symbols


def stack_protector(map_path):
    text, symbols = cross_references(map_path)
    check(symbols, "%s has no cross-reference table (ld --cref)" % map_path)
    check("libssp" not in text, "libssp is in the link")
    for name in ("__stack_chk_guard", "__stack_chk_fail"):
        files = symbols.get(name)
        check(files, "%s is not in the link: no stack protector" % name)
        if not files:
            continue
        check(files[0].endswith("(stack_guard.cc.obj)"), "%s is defined by %s, not stack_guard.cc" % (name, files[0]))
        check(any("libdotfold_core.a(" in f for f in files[1:]),
              "%s is referred to from no object of the tool's library: its code is not protected" % name)
        check(not any("(windows_main.cc.obj)" in f for f in files[1:]),
              "%s is referred to from windows_main.cc: main is protected, and would fail once it seeds the guard"
              % name)


def pe(path, map_path):
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        sys.exit("%s is no PE file" % path)
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[at:at + 4] != b"PE\0\0":
        sys.exit("%s has no PE signature" % path)
    optional = at + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic != 0x20B:
        sys.exit("%s: optional header magic %#x, not PE32+" % (path, magic))
    characteristics = struct.unpack_from("<H", data, optional + 70)[0]
    for name, bit in IMAGE_DLLCHARACTERISTICS.items():
        check(characteristics & bit, "DllCharacteristics %#06x lack %s" % (characteristics, name))
    dlls = pe_imports(data, optional)
    check("KERNEL32.DLL" in dlls, "no KERNEL32.DLL among the imports %s" % dlls)
    for dll in dlls:
        check(dll in PE_ALLOWED_DLLS, "it imports %s, beyond %s" % (dll, sorted(PE_ALLOWED_DLLS)))
    stack_protector(map_path or os.path.join(os.path.dirname(os.path.abspath(path)), "Dotfold.map"))


if len(sys.argv) < 3 or sys.argv[1] not in ("elf", "pe"):
    sys.exit(__doc__)
if sys.argv[1] == "elf":
    elf(sys.argv[2], "--symbols" in sys.argv[3:], "--dynamic" in sys.argv[3:])
else:
    options = sys.argv[3:]
    if options and (len(options) != 2 or options[0] != "--map"):
        sys.exit(__doc__)
    pe(sys.argv[2], options[1] if options else None)
for failure in failures:
    print("FAIL: %s: %s" % (sys.argv[2], failure))
sys.exit(1 if failures else 0)
