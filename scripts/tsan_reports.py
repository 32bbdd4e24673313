#!/usr/bin/env python3
"""Sorts ThreadSanitizer reports (the files of log_path) into those of the program's own code and
those of the Qt libraries alone, for scripts/tsan.sh.

The Qt libraries are built without the sanitizer: it sees the memory their code touches through
the C library (allocation, copies) but none of their locks, so that Qt's own work between its own
threads (its thread pool, its GUI helpers) shows as races. A report is the program's when at least
one of its accesses was made by code built with the sanitizer (the program, its tests, or Qt's
header templates compiled into them): the first frame of that access, past the sanitizer's own
interceptors, lies outside the Qt and system libraries. Such reports are printed whole.

Two kinds of report are the library's own even where program code took part, because what
orders them happens inside the library, out of the sanitizer's sight:
- an implicitly shared payload (a QString, QByteArray or QList block made by QArrayData, or one
  the sanitizer can no longer place because the library freed it) touched only by Qt's container
  code on both sides: its reference count is kept inside the library;
- a connection's slot object (QtPrivate::QSlotObject, made by QObject::connect): it is counted
  inside the library too.
A spy filled from another thread (QSignalSpy::appendArgs) is always the program's: a test reading
it beside the thread that fills it is the program's race.

Usage: tsan_reports.py LOG_FOLDER   (exit status 1 when any report is the program's)
"""

import glob
import os
import re
import sys

ACCESS = re.compile(r"^\s*(Previous )?(atomic )?(write|read) of size", re.IGNORECASE)
FRAME = re.compile(r"^\s*#\d+\s")
SANITIZER = ("libtsan", "sanitizer_common", "/tsan/")
# Code not built with the sanitizer: its own accesses are not the program's.
UNINSTRUMENTED = re.compile(r"\((lib(Qt6\w+|glib-2\.0|gobject-2\.0|stdc\+\+|c|m|pthread|dbus-1|fontconfig|freetype|EGL|GL\w*|X\w*|xcb\w*)\.so[^)]*)\)|\bsysdeps/|^\s*#\d+\s+__GI_|glibc")


def reports(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        with open(path, errors="replace") as f:
            text = f.read()
        for block in text.split("WARNING: ThreadSanitizer")[1:]:
            yield path, "WARNING: ThreadSanitizer" + block.split("==================")[0]


def first_frames(block):
    """The first frame of each access of a report, past the sanitizer's interceptors."""
    lines = block.split("\n")
    firsts = []
    i = 0
    while i < len(lines):
        if ACCESS.match(lines[i]):
            first = None
            i += 1
            while i < len(lines) and FRAME.match(lines[i]):
                if first is None and not any(s in lines[i] for s in SANITIZER):
                    first = lines[i]
                i += 1
            firsts.append(first or "")
        else:
            i += 1
    return firsts


# Qt's own container and connection code, compiled from its headers into the program.
QT_CODE = re.compile(r"#\d+\s+(QtPrivate::|QArrayData|QTypedArrayData|QArrayDataPointer|QString::|QByteArray::|"
                     r"QList<|QBasicAtomic|QAtomicOps|std::__atomic_base|bool QAtomicOps|"
                     r"QMetaObject::Connection QObject::connect<|QObject::connect<)")
PAYLOAD = re.compile(r"allocated by .*\n(\s+#\d+ .*\n){0,3}?\s+#\d+ QArrayData::(allocate|reallocateUnaligned)")
SLOT_OBJECT = re.compile(r"allocated by .*\n(\s+#\d+ .*\n){0,3}?\s+#\d+ .*QObject::connect<")


def is_qt(frame):
    return bool(UNINSTRUMENTED.search(frame) or QT_CODE.search(frame))


def is_programs(block):
    if "data race" not in block.split("\n")[0]:
        return True  # a lock misused, a thread leaked: always worth a look
    if "QSignalSpy::appendArgs" in block:
        return True
    firsts = first_frames(block)
    # Qt's container or connection code on every side, on memory that is Qt's own (a shared
    # payload, a slot object, or a block the sanitizer no longer places): the library's.
    owned_by_qt = PAYLOAD.search(block) or SLOT_OBJECT.search(block) or "Location is" not in block
    if owned_by_qt and all(f and is_qt(f) for f in firsts):
        return False
    return any(frame and not UNINSTRUMENTED.search(frame) for frame in firsts)


def main():
    folder = sys.argv[1]
    programs = 0
    libraries = 0
    for path, block in reports(folder):
        if is_programs(block):
            programs += 1
            print(f"--- {os.path.basename(path)}\n{block}")
        else:
            libraries += 1
    print(f"ThreadSanitizer: {programs} report(s) in the program's code, "
          f"{libraries} within the Qt and system libraries alone (left out).")
    return 1 if programs else 0


if __name__ == "__main__":
    sys.exit(main())
