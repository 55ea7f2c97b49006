#!/usr/bin/env python3
"""The hardening of the shipped executables, read from their headers.

    hardening.py elf FILE [--symbols] [--dynamic]
                                        a native dotfold: a static-pie ELF file
    hardening.py pe FILE [--map MAP]    Dotfold.exe, with the link map that the
                                        Windows build writes beside it
                                        (default: Dotfold.map in its folder)
    hardening.py relro FILE             a native dotfold as it runs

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
relro: FILE /b 3232235521 runs (under DOTFOLD_EMULATOR, a cross build's
qemu-user, where that is set) with standard output a pipe that is already
full, so that it blocks in its first write, well after its start; then every
whole page of its PT_GNU_RELRO region is mapped from the file without write
permission (/proc/PID/maps, at the load address found from the mapping of the
file's first page, so that an emulator's offset does not matter). Drained, the pipe holds the address,
and the run ends with 0.
Prints each failed check and exits 1 when any failed.
"""
import fcntl
import os
import platform
import struct
import subprocess
import sys
import time

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_GNU_STACK, PT_GNU_RELRO = 1, 2, 3, 0x6474E551, 0x6474E552
PF_X, PF_W = 1, 2
DT_NULL, DT_NEEDED, DT_FLAGS, DT_FLAGS_1 = 0, 1, 30, 0x6FFFFFFB
DF_BIND_NOW, DF_1_NOW = 0x8, 0x1
ET_DYN = 3
SHT_SYMTAB = 2


def program_headers(data):
    """(p_type, p_flags, p_offset, p_vaddr, p_filesz, p_memsz) of each program header."""
    e_phoff, = struct.unpack_from("<Q", data, 32)
    e_phentsize, e_phnum = struct.unpack_from("<HH", data, 54)
    headers = []
    for i in range(e_phnum):
        p_type, p_flags, p_offset, p_vaddr, _, p_filesz, p_memsz, _ = struct.unpack_from(
            "<IIQQQQQQ", data, e_phoff + i * e_phentsize)
        headers.append((p_type, p_flags, p_offset, p_vaddr, p_filesz, p_memsz))
    return headers


def elf(path, symbols, dynamic):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit("%s is no 64-bit little-endian ELF file" % path)
    (e_type, _, _, _, e_phoff, e_shoff, _, _, e_phentsize, e_phnum, e_shentsize, e_shnum,
     _) = struct.unpack_from("<HHIQQQIHHHHHH", data, 16)
    check(e_type == ET_DYN, "e_type is %d, not ET_DYN (position-independent)" % e_type)
    segments = [(p_type, p_flags, p_offset, p_filesz)
                for p_type, p_flags, p_offset, _, p_filesz, _ in program_headers(data)]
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


F_SETPIPE_SZ = 1031
# The host's number of the write system call, as /proc/PID/syscall shows it.
SYS_WRITE = {"x86_64": 1, "aarch64": 64}


def pipe_filled():
    """A pipe of one page whose buffer is full: (read end, write end, what fills it)."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, F_SETPIPE_SZ, os.sysconf("SC_PAGE_SIZE"))
    os.set_blocking(write_end, False)
    filled = 0
    try:
        while True:
            filled += os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    return read_end, write_end, b"x" * filled


def blocked_in_write(pid):
    """Waits until the process sleeps in a write to its standard output; False when it ended first."""
    number = SYS_WRITE.get(platform.machine())
    if number is None:
        sys.exit("no write system call number known for %s" % platform.machine())
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            fields = open("/proc/%d/syscall" % pid).read().split()
            state = open("/proc/%d/stat" % pid).read().rpartition(")")[2].split()[0]
        except OSError:
            return False
        if state == "Z":
            return False
        if len(fields) > 1 and fields[0] == str(number) and int(fields[1], 16) == 1 and state == "S":
            return True
        time.sleep(0.01)
    return False


def mappings_of(pid, path):
    """(start, end, file offset, permissions, whether from the file) of each mapping of the process."""
    facts = os.stat(path)
    device = "%02x:%02x" % (os.major(facts.st_dev), os.minor(facts.st_dev))
    mappings = []
    for line in open("/proc/%d/maps" % pid):
        fields = line.split(None, 5)
        start, end = (int(x, 16) for x in fields[0].split("-"))
        ours = len(fields) == 6 and fields[3] == device and int(fields[4]) == facts.st_ino
        mappings.append((start, end, int(fields[2], 16), fields[1], ours))
    return mappings


def relro(path):
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        sys.exit("%s is no 64-bit little-endian ELF file" % path)
    headers = program_headers(data)
    regions = [h for h in headers if h[0] == PT_GNU_RELRO]
    check(len(regions) == 1, "%d PT_GNU_RELRO segments, not one" % len(regions))
    firsts = [h for h in headers if h[0] == PT_LOAD and h[2] == 0]
    check(len(firsts) == 1, "no PT_LOAD segment from file offset 0, to find the load address by")
    if not regions or not firsts:
        return
    # The whole pages inside the region, as addresses of the file.
    page = os.sysconf("SC_PAGE_SIZE")
    _, _, _, address, _, size = regions[0]
    first, last = address // page * page, (address + size) // page * page
    check(last > first, "PT_GNU_RELRO (%#x bytes at %#x) holds no whole page" % (size, address))
    emulator = os.environ.get("DOTFOLD_EMULATOR")
    read_end, write_end, filler = pipe_filled()
    run = subprocess.Popen(([emulator] if emulator else []) + [path, "/b", "3232235521"],
                           stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        if blocked_in_write(run.pid):
            mappings = mappings_of(run.pid, path)
            # Where the file's first page lies, so where the region's pages do
            # (an emulator's addresses differ from the guest's by one offset).
            heads = sorted(m[0] for m in mappings if m[4] and m[2] == 0)
            check(heads, "no mapping of the file's first page in %s" % mappings)
            bias = heads[0] - firsts[0][3] // page * page if heads else 0
            start, end = bias + first, bias + last
            covering = [m for m in mappings if m[0] < end and m[1] > start]
            covered = sum(min(m[1], end) - max(m[0], start) for m in covering)
            check(covered == end - start and all(m[4] for m in covering),
                  "the RELRO pages %#x-%#x are not all mapped from the file: %s" % (start, end, covering))
            for m in covering:
                check("w" not in m[3], "the RELRO pages %#x-%#x are mapped %s, writable"
                      % (max(m[0], start), min(m[1], end), m[3]))
        else:
            check(False, "it never blocked in its write to the full pipe")
    finally:
        output = b""
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            output += chunk
        status = run.wait()
    check(output == filler + b"192.168.0.1\r\n",
          "standard output ended %r, not with the address and CR LF" % output[-20:])
    check(status == 0, "exit status %d, not 0" % status)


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


if len(sys.argv) < 3 or sys.argv[1] not in ("elf", "pe", "relro"):
    sys.exit(__doc__)
if sys.argv[1] == "relro":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    relro(sys.argv[2])
elif sys.argv[1] == "elf":
    elf(sys.argv[2], "--symbols" in sys.argv[3:], "--dynamic" in sys.argv[3:])
else:
    options = sys.argv[3:]
    if options and (len(options) != 2 or options[0] != "--map"):
        sys.exit(__doc__)
    pe(sys.argv[2], options[1] if options else None)
for failure in failures:
    print("FAIL: %s: %s" % (sys.argv[2], failure))
sys.exit(1 if failures else 0)
