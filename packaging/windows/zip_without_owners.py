#!/usr/bin/env python3
"""Writes the ZIP FILE again without the Unix owner of its entries.

    zip_without_owners.py FILE

CPack's ZIP generator (libarchive) gives every entry an Info-ZIP "ux" extra
field with the numeric user and group that own the staged files, so the
ZIP of a build made by another user differs. Windows reads neither: each
entry keeps its name, time, attributes and system, and its data, compressed
again at the best level, with no extra field.
"""
import os
import sys
import zipfile

if len(sys.argv) != 2:
    sys.exit("usage: zip_without_owners.py FILE")
path = sys.argv[1]
temporary = path + ".tmp"
with zipfile.ZipFile(path) as old, zipfile.ZipFile(temporary, "w") as new:
    for entry in old.infolist():
        copy = zipfile.ZipInfo(entry.filename, entry.date_time)
        copy.external_attr = entry.external_attr
        copy.create_system = entry.create_system
        copy.compress_type = zipfile.ZIP_STORED if entry.is_dir() else zipfile.ZIP_DEFLATED
        new.writestr(copy, old.read(entry), compresslevel=9)
os.replace(temporary, path)
