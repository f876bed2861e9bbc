#!/usr/bin/env python3
"""Every #include of the tree against the include table of ARCHITECTURE.md.

usage: check_includes.py SOURCE_DIR

ARCHITECTURE.md is the one source of truth: its table "| Folder | Holds |
May include |" says, per top-level folder, which folders (`base/`, ...) and
which libraries (libcurl, Qt, ...) its files may include; its table
"| Library | Headers |" says which headers are each library's. A folder's
own headers and the C and C++ libraries are always allowed; a row saying
"anything" allows everything.

A file breaks the table when it includes
  - a folder of the tree that its folder's row does not name,
  - a header of a library that its folder's row does not name,
  - a path with "..", or
  - anything at all from a folder that has no row.
Each break is printed as FILE:LINE: reason; the status is 1 when there is
one, 2 when the tables themselves cannot be read.
"""

import fnmatch
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inc", ".in")
# Folders of the tree that hold no C++ of the program's.
NOT_CODE = {".git", "build", "docs", "packaging", "scripts"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class TableError(Exception):
    pass


def split_row(line):
    cells = line.strip().strip("|").split("|")
    return [c.strip() for c in cells]


def read_table(lines, header):
    """The rows under the table whose header row starts with `header`."""
    for i, line in enumerate(lines):
        if line.startswith("|") and split_row(line)[: len(header)] == header:
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append(split_row(row))
            return rows
    raise TableError("ARCHITECTURE.md has no table " + " | ".join(header))


def items(cell):
    """The comma-separated items of a cell, without remarks in brackets."""
    cell = re.sub(r"\([^)]*\)", "", cell)
    return [item.strip() for item in cell.split(",") if item.strip()]


def read_rules(architecture):
    with open(architecture, encoding="utf-8") as f:
        lines = f.read().splitlines()
    libraries = {}
    for row in read_table(lines, ["Library", "Headers"]):
        patterns = re.findall(r"`([^`]+)`", row[1])
        if not patterns:
            raise TableError("library %s has no headers" % row[0])
        libraries[row[0]] = patterns
    folders = {}
    for row in read_table(lines, ["Folder", "Holds", "May include"]):
        name = re.fullmatch(r"`([a-z0-9_]+)/`", row[0])
        if not name:
            raise TableError("not a folder: " + row[0])
        allowed = {"folders": {name.group(1)}, "libraries": set(), "anything": False}
        for item in items(row[2]):
            folder = re.fullmatch(r"`([a-z0-9_]+)/`", item)
            if folder:
                allowed["folders"].add(folder.group(1))
            elif item == "anything":
                allowed["anything"] = True
            elif item == "the C++ library":
                pass  # allowed everywhere
            elif item in libraries:
                allowed["libraries"].add(item)
            else:
                raise TableError("%s: %r is neither a folder nor a library of the table" % (row[0], item))
        folders[name.group(1)] = allowed
    return folders, libraries


def library_of(header, libraries):
    for name, patterns in libraries.items():
        for pattern in patterns:
            if fnmatch.fnmatchcase(header, pattern):
                return name
    return None


def check(source_dir):
    folders, libraries = read_rules(os.path.join(source_dir, "ARCHITECTURE.md"))
    tree = {d for d in os.listdir(source_dir)
            if os.path.isdir(os.path.join(source_dir, d)) and d not in NOT_CODE and not d.startswith(".")}
    breaks = []
    for top in sorted(tree):
        for root, dirs, files in os.walk(os.path.join(source_dir, top)):
            dirs.sort()
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, file)
                where = os.path.relpath(path, source_dir)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        reason = judge(top, m.group(1), m.group(2), folders, libraries, tree)
                        if reason:
                            breaks.append("%s:%d: %s" % (where, number, reason))
    return breaks


def judge(top, quote, header, folders, libraries, tree):
    if top not in folders:
        return "%s/ has no row in ARCHITECTURE.md's include table" % top
    rule = folders[top]
    if ".." in header.split("/"):
        return "includes %s: a path with .. hides the folder it reaches" % header
    if rule["anything"]:
        return None
    first = header.split("/")[0] if "/" in header else None
    if first in tree:
        if first not in rule["folders"]:
            return "%s/ may not include %s/ (%s)" % (top, first, header)
        return None
    if quote == "<":
        library = library_of(header, libraries)
        if library and library not in rule["libraries"]:
            return "%s/ may not include %s's header %s" % (top, library, header)
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        breaks = check(sys.argv[1])
    except (TableError, OSError) as e:
        print("cannot read the include table: %s" % e, file=sys.stderr)
        return 2
    for b in breaks:
        print(b)
    if breaks:
        print("%d include(s) against ARCHITECTURE.md's table" % len(breaks))
        return 1
    print("every include keeps to ARCHITECTURE.md's table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
