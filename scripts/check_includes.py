#!/usr/bin/env python3
"""Fails when a source file includes a header against the one-way arrows of the module map.

Usage: check_includes.py [source-root]   (default: the folder above this script)

Every #include of a project header ("cad/Cad.h", <cad/Cad.h>, or a path relative to the including
file) is resolved to the folder that holds the header and checked against what the including file's
folder may reach. Headers of Qt, the standard library and other packages are not looked at.
"""
import os
import re
import sys

# Folder -> the folders its code may include from. A file belongs to the longest folder that prefixes
# its path; a header belongs to the longest folder that prefixes the included path.
PRODUCTION = ["app", "transform", "cad", "cad/memory", "cad/dbus", "cadhost", "cadhost/dxf",
              "librecad-plugin", "batch"]
ALLOWED = {
    "transform": ["transform"],
    "cad": ["cad"],
    "cad/memory": ["cad", "cad/memory"],
    "cad/dbus": ["cad", "cad/dbus"],
    "app": ["app", "transform", "cad", "cad/dbus"],
    "cadhost/dxf": ["cadhost/dxf"],
    "cadhost": ["cadhost", "cadhost/dxf", "cad", "cad/memory", "cad/dbus"],
    # The plugin serves LibreCAD's drawing through an in-memory mirror, as cadhost serves its own.
    "librecad-plugin": ["librecad-plugin", "cad", "cad/memory", "cad/dbus"],
    "tests/support": PRODUCTION + ["tests/support"],
    "tests": PRODUCTION + ["tests", "tests/support"],
    "bench": PRODUCTION + ["bench", "tests/support"],
    "fuzz": ["fuzz", "cadhost/dxf", "tests/support"],
    # The command-line tool: the text commands, the records' sort and the DXF document, as libraries.
    "batch": ["batch", "transform", "cad", "cadhost/dxf"],
}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def module_of(path):
    """The longest folder of ALLOWED that holds path (a path relative to the root), or None."""
    best = None
    for folder in ALLOWED:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def resolve(root, including, quote, name):
    """The root-relative path an include names when it is a project header, else None."""
    if quote == '"':
        local = os.path.normpath(os.path.join(os.path.dirname(including), name))
        if os.path.isfile(os.path.join(root, local)):
            return local.replace(os.sep, "/")
    name = os.path.normpath(name).replace(os.sep, "/")
    return name if module_of(name) is not None else None


def sources(root):
    for top in sorted(ALLOWED):
        if "/" in top:
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for f in sorted(files):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, f), root).replace(os.sep, "/")


def violations(root):
    for path in sources(root):
        own = module_of(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, path, m.group(1), m.group(2))
                if target is None:
                    continue
                theirs = module_of(os.path.dirname(target)) or module_of(target)
                if theirs not in ALLOWED[own]:
                    yield (f"{path}:{number}: includes {m.group(2)} ({theirs}/), but {own}/ may include "
                           f"only from {', '.join(f + '/' for f in ALLOWED[own])}")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = list(violations(os.path.abspath(root)))
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against the module arrows (docs/architecture.md)")
        return 1
    print("includes follow the module arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
