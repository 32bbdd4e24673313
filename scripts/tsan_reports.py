#!/usr/bin/env python3
"""Sorts ThreadSanitizer reports (the files of log_path) into those of the program's own code and
those of the Qt and system libraries alone, for scripts/tsan.sh.

The Qt libraries are built without the sanitizer. It sees the memory their code touches only
through the C library (allocation, copies), and none of their locks, so that Qt's own work
between its own threads shows as races. tests/support/tsan/qtsync.cpp tells the sanitizer of the
orders Qt keeps for the program (queued calls, connections, a thread's end); what is left of Qt's
own work is sorted out here.

Every frame of a stack is one of:
- the sanitizer's own (its interceptors);
- the libraries' code compiled into the program: Qt's and the C++ library's templates and inline
  functions (a source under /usr/include/) and Qt's generated glue (moc, rcc, uic);
- the libraries' own code: a frame of a library built without the sanitizer (no source, or the
  C library's);
- the program's code: any other source (the program, its plug-ins and its tests).

An access is made by the first frame, past the sanitizer's, that is the program's or the
libraries' own: a container's template (QList::replace, value, at) is passed over to the code
that called it. A reference count kept by Qt's atomics is the libraries' own wherever it is
compiled. A report is the program's when
- one of its accesses is made by the program's code, or
- every access was made inside the libraries, each entering them through a container's own
  function (QByteArray::replace, QString::indexOf, QtPrivate::findByteArray) with the program's
  code on its stack: the program shares a container and calls Qt on it from two threads. The
  sanitizer keeps no frame of the function that called into a library built without it, so only
  callers further out show; Qt's own threads (its pool, its event queue) enter through Qt's
  unnamed inner functions, and are the libraries'.
A block allocated or freed inside Qt (the last holder of a shared payload frees it by Qt's own
count) and the state of a lock or condition of Qt's are the libraries' own bookkeeping. A report
is the libraries' too when it is a slot object made by QObject::connect (or a functor's
invokeMethod or single shot) and then called or freed by Qt: Qt publishes and counts it under its
own lock (a queued invokeMethod's is freed by whichever thread lets go of it last). A report other than a data race (a lock misused, a thread leaked) is
the program's when any frame of it is. A test that reads a QSignalSpy filled in another thread is
always the program's race.

Sanitizer failures that are not reports (a child ended because it started a thread after a fork
from a threaded process, a check of the sanitizer itself) fail the check too: what they stopped
was not looked at.

Usage: tsan_reports.py LOG_FOLDER   (exit status 1 when a report is the program's or the sanitizer
failed)
"""

import glob
import os
import re
import sys

ACCESS = re.compile(r"^\s*(Previous )?(atomic )?(write|read) of size", re.IGNORECASE)
# "    #3 QList<long long>::value(long long) const /usr/include/.../qlist.h:640 (race+0x55eb)"
# The source path may hold spaces ("/home/a user/kalvero/..."): it begins with "/", "." or "<null>"
# and runs to the module in the last brackets.
FRAME = re.compile(r"^\s*#\d+\s+(?P<func>.*?)\s+(?P<file>(?:/|\.|<null>).*?)(?::(?P<line>\d+))?(?::\d+)?\s+"
                   r"\((?P<module>[^()]*?)\+0x[0-9a-fA-F]+\)\s*$")
FRAME_START = re.compile(r"^\s*#\d+\s")
# A line of the sanitizer failing rather than reporting.
SANITIZER_FAILURE = re.compile(r"ThreadSanitizer: CHECK failed|ThreadSanitizer:DEADLYSIGNAL|"
                               r"ERROR: ThreadSanitizer|ThreadSanitizer: out of memory|"
                               r"ThreadSanitizer failed to allocate")
# A child the sanitizer ended because it started a thread after a fork from a threaded process.
# Under the check's settings (exitcode=0, so that a report does not fail its test) such a child
# ends with status 0: its parent takes the work it never did as done. It fails the check; a test
# that forks such a child skips itself under the sanitizer.
FORKED_CHILD = re.compile(r"ThreadSanitizer: starting new threads after multi-threaded fork")

SANITIZER, TEMPLATE, LIBRARY, PROGRAM = "sanitizer", "template", "library", "program"
REFERENCE = "reference count"

# A shared library of the system ("libQt6Core.so.6", "libc.so.6"); the program's own plug-ins
# carry no version ("libEmbedded.so"), its programs no ".so". Plug-ins of the system carry none
# either (Qt's "libqoffscreen.so", "libgstreamermediaplugin.so", Mesa's "swrast_dri.so"): they are
# known by lying in the system's library folders.
SYSTEM_MODULE = re.compile(r"(\.so(\.\d+)+$|^ld-linux)")
SYSTEM_LIBRARY_FOLDERS = ("/usr/lib", "/lib", "/usr/local/lib")
_system_plugins = None


def system_module(module):
    global _system_plugins
    if SYSTEM_MODULE.search(module):
        return True
    if not module.endswith(".so"):
        return False
    if _system_plugins is None:
        _system_plugins = set()
        for top in sorted({os.path.realpath(t) for t in SYSTEM_LIBRARY_FOLDERS}):
            for _, _, files in os.walk(top):
                _system_plugins.update(f for f in files if f.endswith(".so"))
    return module in _system_plugins


# The program's sources: the tree this script lies in (wherever it is, /usr/local/src included)
# and its build trees. KALVERO_SOURCE_ROOT names another.
def source_roots():
    here = os.path.dirname(os.path.abspath(__file__))
    roots = {os.path.dirname(here), os.path.dirname(os.path.realpath(here))}
    if os.environ.get("KALVERO_SOURCE_ROOT"):
        roots.add(os.path.abspath(os.environ["KALVERO_SOURCE_ROOT"]))
    return tuple(r.rstrip("/") + "/" for r in roots if r not in ("", "/"))


ROOTS = source_roots()
QT_NAME = re.compile(r"^(\S+ )?(Q[A-Z]\w*|QtPrivate)(::|<)")
LIBRARY_NAME = re.compile(r"^(\S+ )?(Q[A-Z]\w*|QtPrivate|QtMetaTypePrivate|std|__gnu_cxx)(::|<)")
GENERATED = re.compile(r"(_autogen/|/moc_[^/]*\.cpp$|\.moc$|/qrc_[^/]*\.cpp$|/ui_[^/]*\.h$|mocs_compilation)")
# Qt's reference counting, inline in its headers: the library's bookkeeping, not the program's data.
REFERENCE_COUNT = re.compile(r"(^|[\s:])(ref|deref|destroyIfLastRef)(\(\))?( const)?$")
REFERENCE_COUNT_HEADER = re.compile(r"/(qatomic\w*|qbasicatomic|qgenericatomic|qrefcount|qarraydata|qobjectdefs_impl)\.h$")
# Qt's containers' own functions, by the names the symbolizer gives them (the entry a program's
# call into Qt Core makes on a QByteArray, QString or QList and their views).
CONTAINER_ENTRY = re.compile(r"^(QByteArray|QString|QList|QByteArrayView|QStringView|QLatin1String|QByteArrayList|"
                             r"QStringList|QListSpecialMethods\w*)(<[^:]*>)?::|^QtPrivate::(find|lastIndexOf|count|"
                             r"compare|startsWith|endsWith|QStringList_)\w*")
ALLOCATOR = re.compile(r"^(malloc|calloc|realloc|reallocarray|free|cfree|posix_memalign|aligned_alloc|"
                       r"memalign|valloc|operator new|operator delete|pthread_(cond|mutex|rwlock|spin|barrier)_\w+)\b")
# The frames of a slot object: made inside connect (or a functor's invokeMethod or singleShot),
# called and destroyed by Qt.
CONNECT = re.compile(r"(^|[\s:>])(connect|invokeMethod|singleShot)<")
SLOT_OBJECT_CALL = re.compile(r"(QFunctorSlotObject|QSlotObject|QCallableObject|QSlotObjectBase|"
                              r"FunctorCall|FunctionPointer)\b|^(impl|call)(<.*>)?$")


class Frame:
    def __init__(self, text):
        self.text = text.strip()
        m = FRAME.match(text)
        if m:
            self.func, self.file, self.line, self.module = m.group("func"), m.group("file"), m.group("line"), m.group("module")
        else:
            self.func, self.file, self.line, self.module = self.text, "<null>", None, ""
        self.kind = self._kind()

    def _kind(self):
        if ("libtsan" in self.module or "libsanitizer/" in self.file or "sanitizer_common" in self.file
                or self.func.startswith("__tsan")):
            return SANITIZER
        if self.file.startswith("/usr/include/") or GENERATED.search(self.file):
            return TEMPLATE
        if self.file.startswith(ROOTS):
            return PROGRAM
        if self.file == "<null>" and self.module and not system_module(self.module):
            # Code of the program's own files without a line (a template instantiated there):
            # the libraries' templates by their names, else the program's.
            return TEMPLATE if LIBRARY_NAME.match(self.func) else PROGRAM
        if self.file == "<null>" or not self.file.startswith("/") or self.file.startswith("/usr/"):
            return LIBRARY
        return PROGRAM

    def where(self):
        name = os.path.basename(self.file)
        return f"{name}:{self.line} {self.func}" if self.line else self.text


class Access:
    def __init__(self, heading, frames):
        self.heading = heading.strip()
        # The C library's allocator or a lock's or condition's own state, reached from the code
        # that made the access (a free, an allocation, a condition destroyed or woken).
        self.allocator = bool(frames) and frames[0].kind == SANITIZER and bool(ALLOCATOR.match(frames[0].func))
        self.frames = [f for f in frames if f.kind != SANITIZER]
        self.made_by = LIBRARY
        self.maker = None
        self.unknown = "[failed to restore the stack]" in heading or not self.frames
        atomic = "atomic" in heading.lower()
        for f in self.frames:
            # Qt's reference count, wherever it is compiled: its count functions, or an atomic
            # access inside Qt's templates (a container's only atomic is its count).
            if f.kind == TEMPLATE and ((REFERENCE_COUNT.search(f.func) and REFERENCE_COUNT_HEADER.search(f.file))
                                       or (atomic and QT_NAME.match(f.func))):
                self.made_by = REFERENCE
                break
            if f.kind in (PROGRAM, LIBRARY):
                self.made_by, self.maker = f.kind, f
                break
        self.program_frame = next((f for f in self.frames if f.kind == PROGRAM), None)

    def leading(self):
        """The frames down to the one that made the access."""
        out = []
        for f in self.frames:
            out.append(f)
            if f is self.maker:
                break
        return out


def stacks(block):
    """(heading, frames) for each stack of a report, in order; a stack the sanitizer could not
    restore has no frames, and its heading says so."""
    out = []
    for line in block.split("\n"):
        if FRAME_START.match(line):
            if out:
                out[-1][1].append(Frame(line))
        elif "[failed to restore the stack]" in line:
            if out:
                out[-1] = (out[-1][0] + " [failed to restore the stack]", out[-1][1])
        elif line.strip():
            out.append((line, []))
    return [(h, f) for h, f in out if f or "[failed to restore the stack]" in h]


def accesses(block):
    return [Access(h, f) for h, f in stacks(block) if ACCESS.match(h)]


def allocation(block):
    for heading, frames in stacks(block):
        if heading.strip().startswith("Location is heap block"):
            return [f for f in frames if f.kind != SANITIZER]
    return None


def made_in_connect(access):
    return any(CONNECT.search(f.func) for f in access.leading())


def slot_object_call_or_free(access):
    return any(SLOT_OBJECT_CALL.search(f.func) for f in access.frames[:8])


def is_slot_object_publication(block, found):
    """A slot object made inside connect, then called or freed by Qt in another thread. A stack
    the sanitizer lost beside a call that only reads is taken for the making: nothing else
    writes a slot object but a call of a mutable functor, and such a call writes as it reads."""
    alloc = allocation(block)
    if len(found) != 2 or not alloc or not any(CONNECT.search(f.func) for f in alloc[:4]):
        return False
    for made, other in (found, reversed(found)):
        lost = made.unknown and other.heading.lstrip().startswith("Read")
        if (made_in_connect(made) or lost) and not made_in_connect(other) and slot_object_call_or_free(other):
            return True
    return False


def is_slot_object_freed_by_qt(found):
    """A slot object freed by Qt (its own destroy function, called from inside Qt when the last
    holder lets go) beside its call in another thread: a queued invokeMethod's lambda, run in the
    receiving thread and freed by the posting one. The sanitizer cannot place a block freed by
    the access it reports, so this is told by the free alone."""
    if len(found) != 2:
        return False
    for freed, other in (found, list(reversed(found))):
        if not freed.allocator or not freed.heading.lstrip().startswith("Write"):
            continue
        # Freed by a slot object's own destroy function, called by Qt.
        outer = next((f for f in freed.frames if f.kind != TEMPLATE), None)
        if (freed.frames and freed.frames[0].kind == TEMPLATE and SLOT_OBJECT_CALL.search(freed.frames[0].func)
                and outer is not None and outer.kind == LIBRARY and slot_object_call_or_free(other)):
            return True
    return False


def classify(block):
    """("program" or "libraries", why) for one report."""
    first = block.split("\n")[0]
    frames = [f for _, fs in stacks(block) for f in fs]
    if "QSignalSpy::" in block:
        return PROGRAM, "a QSignalSpy filled in another thread"
    if "data race" not in first:
        if any(f.kind == PROGRAM for f in frames):
            return PROGRAM, "not a data race, with the program's code in it"
        return "libraries", "not a data race, within the libraries alone"
    found = accesses(block)
    if is_slot_object_publication(block, found):
        return "libraries", "a connection's slot object, published and counted by Qt"
    if is_slot_object_freed_by_qt(found):
        return "libraries", "a slot object freed by Qt's own count beside its call in another thread"
    if any(a.made_by == PROGRAM for a in found):
        return PROGRAM, "an access made by the program's code"
    # Every access was made inside the libraries.
    if any(a.made_by == REFERENCE for a in found):
        return "libraries", "a reference count kept by Qt, beside an access inside the libraries"
    if any(a.allocator and a.made_by == LIBRARY for a in found):
        return "libraries", ("a block allocated or freed, or a lock or condition of the libraries', inside them, "
                             "beside an access inside them: Qt hands it over under its own count or lock")
    # Both accesses inside the libraries' own code. The sanitizer keeps no frame of the function
    # that called into a library built without it, so that only callers further out show, and Qt's
    # own threads (its pool, its event queue) show the program's frames too. The program's race is
    # told by where both entered Qt: a container's own functions (QByteArray::replace,
    # QString::indexOf, QtPrivate::findByteArray), called by the program's code on both sides, on
    # what the program shares. Qt's unnamed inner functions (its event queue, its image pool) are
    # its own.
    if found and all(a.program_frame and a.maker and CONTAINER_ENTRY.match(a.maker.func) for a in found):
        return PROGRAM, "a container the program shares, handled by Qt's container functions the program called on both sides"
    return "libraries", "made inside the libraries' own code (no container function the program called on both sides)"


def summary(block):
    """One line naming the program's lines each access went through."""
    parts = []
    for a in accesses(block):
        f = a.maker if a.made_by == PROGRAM else a.program_frame
        parts.append(f.where() if f else "(libraries: " + (a.frames[0].where() if a.frames else "?") + ")")
    return " <-> ".join(parts)


def reports(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if not os.path.isfile(path):
            continue
        with open(path, errors="replace") as f:
            text = f.read()
        for block in text.split("WARNING: ThreadSanitizer")[1:]:
            yield path, "WARNING: ThreadSanitizer" + block.split("==================")[0]


def failures(folder, pattern=SANITIZER_FAILURE):
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if not os.path.isfile(path):
            continue
        with open(path, errors="replace") as f:
            for line in f:
                if pattern.search(line):
                    yield path, line.strip()


# How a report file the sanitizer finished ends: a report's closing line, its count at exit, or one
# of its own failures.
FINISHED = re.compile(r"(^={18}$|^ThreadSanitizer: reported \d+ warnings$)")


def unfinished(folder):
    """Report files the sanitizer opened and did not finish: it opens one only when it has
    something to write, and a full disk (or a process ended while writing) leaves it empty or cut
    short, the process itself ending as if nothing was found."""
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if not os.path.isfile(path):
            continue
        with open(path, errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
        if not lines:
            yield path, "empty: the sanitizer had something to write and could not (the disk full?)"
        elif not (FINISHED.search(lines[-1]) or SANITIZER_FAILURE.search(lines[-1]) or FORKED_CHILD.search(lines[-1])):
            yield path, "cut short: the sanitizer's last report is not whole (the disk full?)"


def main():
    if len(sys.argv) != 2:
        print(__doc__.split("Usage: ")[1], file=sys.stderr)
        return 2
    folder = sys.argv[1]
    programs = []
    libraries = 0
    for path, block in reports(folder):
        label, why = classify(block)
        if label == PROGRAM:
            programs.append((path, block, why))
        else:
            libraries += 1
    for path, block, why in programs:
        print(f"--- {os.path.basename(path)}: {why}\n{block}")
    failed = list(failures(folder))
    for path, line in failed:
        print(f"--- {os.path.basename(path)}: the sanitizer failed: {line}")
    ended = list(failures(folder, FORKED_CHILD))
    for path, line in ended:
        print(f"--- {os.path.basename(path)}: a child process was ended by the sanitizer with status 0, "
              f"its work not done: {line}")
    failed += ended
    cut = list(unfinished(folder))
    for path, why in cut:
        print(f"--- {os.path.basename(path)}: {why}")
    failed += cut
    for path, block, why in programs:
        print(f"ThreadSanitizer: the program's race: {summary(block)}")
    print(f"ThreadSanitizer: {len(programs)} report(s) in the program's code, "
          f"{libraries} within the Qt and system libraries alone (left out), "
          f"{len(failed)} failure(s) of the sanitizer.")
    return 1 if programs or failed else 0


if __name__ == "__main__":
    sys.exit(main())
