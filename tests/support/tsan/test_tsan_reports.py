#!/usr/bin/env python3
"""The sorter of ThreadSanitizer reports (scripts/tsan_reports.py) against reports the sanitizer
wrote, saved in reports/ and labelled here by hand: whose code made each race, and for the
program's, the lines the sorter must name. Then the sorter as scripts/tsan.sh runs it, on folders of
those reports: its exit status and its count.

Run by CTest (tsan_sorter); needs only Python 3."""

import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SORTER = os.path.join(HERE, "..", "..", "..", "scripts", "tsan_reports.py")
sys.path.insert(0, os.path.dirname(SORTER))
import tsan_reports  # noqa: E402

PROGRAM, LIBRARIES = "program", "libraries"

# Saved report, its label, and for the program's the two places the summary must name.
CASES = [
    # A plain global written in the serial worker's cycle and read by isPortOpen().
    ("plain_global.txt", PROGRAM,
     ["planted_pserial.cpp:294 PSerial::run()", "planted_pserial.cpp:89 PSerial::isPortOpen() const"]),
    # A QList<qint64> element: replace() in the worker, value() in the window thread; the first
    # frame of each access is Qt's template, the buffer Qt's own (allocated by QArrayData).
    ("container_element_replace_value.txt", PROGRAM,
     ["planted_pserial.cpp:293 PSerial::run()", "planted_pserial.cpp:88 PSerial::isPortOpen() const"]),
    # The same element written through operator[] and read through at().
    ("container_element_index_at.txt", PROGRAM,
     ["planted_pserial.cpp:295 PSerial::run()", "planted_pserial.cpp:91 PSerial::isPortOpen() const"]),
    # A QByteArray shared without a lock, replaced in one thread and searched in the other, both
    # only through Qt's own functions (memcpy and memchr inside Qt Core, the buffer Qt's own):
    # the program's helpers called them.
    ("bytes_shared_inside_qt_both_sides.txt", PROGRAM,
     ["race2.cpp:18 operator()", "race2.cpp:20 main"]),
    # A signal emitted by the stationary-run thread and its queued call run in the window thread:
    # Qt's own event queue, moved inside Qt (its unnamed functions) on both sides, though the
    # program's code is on both stacks.
    ("queued_call_inside_qt_both_sides.txt", LIBRARIES, None),
    # Qt GUI's pooled threads converting an image the test's code copies: the pool's side is Qt's
    # alone.
    ("qt_image_pool_beside_the_program.txt", LIBRARIES, None),
    # A directly connected lambda's slot object, made inside connect<...> (the symbolizer's
    # spelling, no "QObject::") while the worker ran, called by Qt in the worker.
    ("slot_object_published_to_worker.txt", LIBRARIES, None),
    # The same with the stack of the making lost by the sanitizer.
    ("slot_object_published_stack_lost.txt", LIBRARIES, None),
    # A lambda queued by invokeMethod into a thread's event loop: run there, then freed by the
    # posting thread, whichever lets go of it last by Qt's own count.
    ("invoke_method_slot_object_freed_by_poster.txt", LIBRARIES, None),
    # A global written in a thread beside an emission nobody receives, read in the window thread
    # after it handled an event of its own: no order.
    ("beside_an_emission_nobody_receives.txt", PROGRAM,
     ["plantedworker.cpp:238 sequenced", "plantedworker.cpp:223 operator()"]),
    # A global written in a thread after an emission received queued in the window thread, read
    # by that queued call: the call's posting came before the write.
    ("after_an_emission_received_queued.txt", PROGRAM,
     ["plantedworker.cpp:220 operator()", "plantedworker.cpp:228 operator()"]),
    # A QByteArray's buffer freed inside Qt (insert) in the simulated device's thread after the
    # test compared a copy of it inside Qt; the report cannot place the freed block.
    ("buffer_freed_inside_qt.txt", LIBRARIES, None),
    # A status text copied under its lock and let go outside it (Qt's count, inline in the
    # program) while the session thread replaces the text, freed inside Qt.
    ("reference_count_beside_free_inside_qt.txt", LIBRARIES, None),
    # Qt GUI's own pooled thread frees what Qt GUI made in the window thread.
    ("qt_gui_thread_pool.txt", LIBRARIES, None),
    # A thread's end seen by wait(): Qt's own condition destroyed with the thread object after
    # the thread woke its waiters inside Qt.
    ("thread_end_seen_by_wait_qt_condition.txt", LIBRARIES, None),
    # A thread's end seen by wait(), then the session deleted: the program's own memory on both
    # sides, ordered only by Qt's lock; the test programs tell the sanitizer of that order
    # (tests/support/tsan/qtsync.cpp), the sorter cannot see it.
    ("thread_end_seen_by_wait_last_write.txt", PROGRAM,
     ["session.cpp:123 embedded::TFieldCalibrationThread::~TFieldCalibrationThread()",
      "session.cpp:214 embedded::TFieldCalibrationThread::Finish()"]),
    ("thread_end_seen_by_wait_object_deleted.txt", PROGRAM,
     ["session.cpp:123 embedded::TFieldCalibrationThread::~TFieldCalibrationThread()"]),
]


def saved(name):
    with open(os.path.join(HERE, "reports", name)) as f:
        text = f.read()
    blocks = ["WARNING: ThreadSanitizer" + b for b in text.split("WARNING: ThreadSanitizer")[1:]]
    assert len(blocks) == 1, f"{name}: {len(blocks)} reports saved, not one"
    return text, blocks[0]


def as_written(name, path, cut=None):
    """A saved report in a report file as the sanitizer writes it (between its rules, its count at
    the process's end), or only its first `cut` bytes (a disk that filled up while it wrote)."""
    text = "==================\n" + saved(name)[1].rstrip("\n") + "\n==================\n" \
        + "ThreadSanitizer: reported 1 warnings\n"
    with open(path, "w") as f:
        f.write(text if cut is None else text[:cut])


def run_sorter(folder):
    done = subprocess.run([sys.executable, SORTER, folder], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout


def main():
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    # Each saved report sorted as labelled, the program's with the lines named.
    for name, label, named in CASES:
        _, block = saved(name)
        got, why = tsan_reports.classify(block)
        check(got == label, f"{name}: sorted as the {got}' ({why}), labelled the {label}'")
        if label == PROGRAM:
            line = tsan_reports.summary(block)
            for place in named:
                check(place in line, f"{name}: the summary '{line}' does not name {place}")

    # The same reports from a tree elsewhere: under /usr (a clone in /usr/local/src: only the
    # system's headers and libraries there are the libraries'), and on a path with a space.
    built = "/src/kalvero/"
    for tree in ("/usr/local/src/kalvero/", "/home/a user/my kalvero/"):
        saved_roots = getattr(tsan_reports, "ROOTS", ())
        tsan_reports.ROOTS = (tree,)
        try:
            for name, label, named in CASES:
                _, block = saved(name)
                moved = block.replace(built, tree)
                got, why = tsan_reports.classify(moved)
                check(got == label, f"{name} from {tree}: sorted as the {got}' ({why}), labelled the {label}'")
                if label == PROGRAM:
                    line = tsan_reports.summary(moved)
                    for place in named:
                        check(place in line, f"{name} from {tree}: the summary '{line}' does not name {place}")
        finally:
            tsan_reports.ROOTS = saved_roots

    # A frame without a source in a plug-in without a version: the program's own plug-in, or one
    # of the system's (Qt's platform plug-in, which every offscreen test loads).
    plugins = [("libEmbedded.so", tsan_reports.PROGRAM)]
    if glob.glob("/usr/lib/*/qt6/plugins/platforms/libqoffscreen.so"):
        plugins.append(("libqoffscreen.so", tsan_reports.LIBRARY))
    for module, kind in plugins:
        frame = tsan_reports.Frame(f"    #2 <null> <null> ({module}+0x1a2b)")
        check(frame.kind == kind, f"a frame in {module}: {frame.kind}, not {kind}")

    # The sorter as the script runs it: a folder of the libraries' reports alone passes, one
    # program's report among them fails and is named, and a sanitizer that failed fails too.
    with tempfile.TemporaryDirectory() as folder:
        libraries = [n for n, label, _ in CASES if label == LIBRARIES]
        for i, name in enumerate(libraries):
            as_written(name, os.path.join(folder, f"report.{100 + i}"))
        status, out = run_sorter(folder)
        check(status == 0, f"the libraries' reports alone: exit {status}\n{out}")
        check(f"0 report(s) in the program's code, {len(libraries)} within" in out,
              f"the libraries' reports alone, miscounted:\n{out}")

        as_written("container_element_replace_value.txt", os.path.join(folder, "report.200"))
        status, out = run_sorter(folder)
        check(status == 1, f"with a container's element raced: exit {status}\n{out}")
        check("1 report(s) in the program's code" in out and
              "planted_pserial.cpp:293 PSerial::run() <-> planted_pserial.cpp:88 PSerial::isPortOpen() const" in out,
              f"with a container's element raced, not named:\n{out}")

    # A disk that filled up under the reports: the sanitizer leaves its file empty, or cut short,
    # and the process ends as if it had found nothing; a whole report of the libraries' beside.
    for cut in (0, 700, None):
        with tempfile.TemporaryDirectory() as folder:
            as_written("qt_gui_thread_pool.txt", os.path.join(folder, "report.400"))
            as_written("buffer_freed_inside_qt.txt", os.path.join(folder, "report.401"), cut)
            status, out = run_sorter(folder)
            if cut is None:
                check(status == 0, f"two whole reports of the libraries': exit {status}\n{out}")
            else:
                check(status == 1 and "1 failure(s) of the sanitizer" in out and "report.401" in out,
                      f"a report file of {cut} bytes: exit {status}\n{out}")

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "report.300"), "w") as f:
            f.write("==300==ThreadSanitizer: CHECK failed: tsan_rtl.cpp:42 \"((x)) != (0)\" (0x0, 0x0)\n")
        status, out = run_sorter(folder)
        check(status == 1 and "1 failure(s) of the sanitizer" in out, f"a sanitizer that failed: exit {status}\n{out}")
        # A child ended after a fork from a threaded process: it ends with status 0 under the
        # check's settings, so its parent cannot tell, and the check fails.
        with open(os.path.join(folder, "report.300"), "w") as f:
            f.write("==301==ThreadSanitizer: starting new threads after multi-threaded fork is not supported. "
                    "Dying (set die_after_fork=0 to override)\n")
        status, out = run_sorter(folder)
        check(status == 1 and "a child process was ended" in out and "1 failure(s) of the sanitizer" in out,
              f"a child ended after a fork: exit {status}\n{out}")

    for f in failures:
        print("FAIL:", f)
    print(f"{len(CASES)} saved reports, {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
