#!/usr/bin/python3
"""The real clipstead says in its window, while it lasts, that what the user just did could not be saved.

Run inside scripts/with-keyring, as ending_children.py is. Over a home folder of its own holding the project
"Film", the script starts the executable on an X server of its own, waits for the main window and then, while the
store refuses to be written one way, presses New Project through the accessibility bus, as a user would:

  full     the disk that holds the store fills up (a small file system of the application's own, filled from
           outside): a band across the window names the new project and says the disk is full; once room is
           made, the retry saves it, the band goes and the store holds the project
  file_size_limit
           the process's files may grow no further (its RLIMIT_FSIZE lowered from outside, as `prlimit --fsize`
           does): the same, the limit met as a full disk rather than as the signal that ends a process by
           default, until the limit is lifted
  held     another program holds the database's write lock: the same, the band saying that the file is locked,
           until the program lets go
  damaged  a page of the index of the items' ids holds other bytes: the band says the store is damaged and that
           nothing more can be saved into it; it stays, the store is closed and not written into again, and a later
           edit is named in the band too

The band is read as a screen reader reads it: the accessible name of its text.
"""

import argparse
import contextlib
import errno
import os
import resource
import shutil
import signal
import sqlite3
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ending_children import wait_until_ended  # noqa: E402
from opening_the_store import damage, database_bytes, main_window_lists_the_project  # noqa: E402
from saving_at_quit import hold_write_lock  # noqa: E402
from sample_home import run_smoke, running_application  # noqa: E402
from smoke_main_window import Atspi, SmokeFailure, descendants, find, press, wait_for  # noqa: E402

PROJECT = "Film"
REFUSALS = ["full", "file_size_limit", "held", "damaged"]
TRIED_AGAIN = "Clipstead tries again every few seconds; what is still not saved when it quits is lost."
NEVER_AGAIN = ("Nothing more can be saved into the damaged store while Clipstead runs; what is not saved is lost "
               "when it quits.")
# How often the application tries a failed save again, and a margin for a machine under load.
RETRY_INTERVAL = 3
SETTLED = RETRY_INTERVAL * 2 + 1
# Room enough on the application's own file system for the store and its log, but not much more.
FILE_SYSTEM_SIZE = "4m"
# Less than the store's log holds by the time the main window shows, more than a new project's property file.
FILE_SIZE_LIMIT = 4096


def launch(home, clipstead, own_file_system):
    if not own_file_system:
        return home.launch([clipstead])
    # The data folder becomes a small file system in a mount namespace of the application's own, holding what the
    # folder held; the script reaches it through /proc/<pid>/root.
    return home.launch(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                        'cp -a "$0" "$0.kept" && mount -t tmpfs -o size=' + FILE_SYSTEM_SIZE + ' tmpfs "$0" && '
                        'cp -a "$0.kept/." "$0" && exec "$@"', home.folder, clipstead])


class FullDisk:
    """Fills the file system the application holds its store on, from outside, until it takes no more bytes."""

    def __init__(self, process, folder):
        self.path = f"/proc/{process.pid}/root{folder}/filler"

    def fill(self):
        block = b"\0" * 65536
        with open(self.path, "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(block)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
            # Then byte by byte, into the room a whole block no longer fitted.
            with contextlib.suppress(OSError):
                while True:
                    filler.write(b"\0")

    def make_room(self):
        os.remove(self.path)


def damage_unseen(home):
    """Damages the index of the items' ids where the application has not read it yet: its log written into the
    file first, so that the page is read from the file, and a change by another program after, so that the
    application reads the file afresh rather than what it holds of it."""
    with contextlib.closing(sqlite3.connect(home.database)) as store:
        store.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    damage(home, "sqlite_autoindex_primitives_1")
    with contextlib.closing(sqlite3.connect(home.database)) as store:
        store.execute("PRAGMA user_version = 54")


def band_text(shown):
    """The band's text as a screen reader reads it, or None while no band is shown."""
    band = find(shown, "filler", "Changes not saved")
    if band is None or not band.get_state_set().contains(Atspi.StateType.SHOWING):
        return None
    for node in descendants(band):
        name = node.get_name() or ""
        if node.get_role_name() == "label" and " not saved. " in name:
            return name
    return None


def new_project(shown):
    press(wait_for("the New Project button", lambda: find(shown, "push button", "New Project")))


def stored_names(database):
    """The names of the projects the store at `database` holds, read from a copy of it and its log: SQLite follows
    links in a path, which would take /proc/<pid>/root out of the application's file system."""
    with tempfile.TemporaryDirectory() as copy:
        for suffix in ("", "-wal"):
            with contextlib.suppress(FileNotFoundError):
                shutil.copyfile(database + suffix, os.path.join(copy, "db.sqlite" + suffix))
        with contextlib.closing(sqlite3.connect(os.path.join(copy, "db.sqlite"))) as store:
            return [name for (name,) in store.execute("SELECT name FROM primitives WHERE type = 'project'")]


def save_refused(refusal, home, clipstead):
    process = launch(home, clipstead, own_file_system=refusal == "full")
    other = None
    try:
        shown = running_application(process)
        main_window_lists_the_project(process)
        if refusal == "full":
            database = f"/proc/{process.pid}/root{home.database}"
            disk = FullDisk(process, home.folder)
            disk.fill()
            reason = f"The disk that holds “{home.database}” is full."
        elif refusal == "file_size_limit":
            database = home.database
            resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, resource.RLIM_INFINITY))
            reason = f"The disk that holds “{home.database}” is full."
        elif refusal == "held":
            database = home.database
            other = hold_write_lock(database)
            reason = f"Another program holds “{home.database}” locked."
        else:
            database = home.database
            damage_unseen(home)
            reason = f"“{home.database}” is damaged."
        new_project(shown)
        said = wait_for("the band that says the new project is not saved", lambda: band_text(shown))
        made = said.split("”", 1)[0].lstrip("“")
        expected = f"“{made}” is not saved. {reason}\n{NEVER_AGAIN if refusal == 'damaged' else TRIED_AGAIN}"
        if said != expected:
            raise SmokeFailure(f"the band says {said!r}, not {expected!r}")
        print(f"saving_in_session: the band says {said!r}")
        time.sleep(SETTLED)
        if band_text(shown) != expected:
            raise SmokeFailure(f"the band says {band_text(shown)!r} once the retries failed as the first")

        if refusal == "damaged":
            # Closed once the damage was found: nothing more is written into the file, whatever the user does.
            if os.path.exists(home.database + "-wal"):
                raise SmokeFailure("the damaged store is still open: its write-ahead log is there")
            damaged_bytes = database_bytes(home)
            # Another edit fails at once for the same reason, and is named beside the first.
            new_project(shown)
            wait_for("the band to name both projects",
                     lambda: f" are not saved. {reason}\n" in (band_text(shown) or ""))
            if f"“{made}”" not in band_text(shown):
                raise SmokeFailure(f"the band says {band_text(shown)!r}, which no longer names {made}")
            time.sleep(SETTLED)
            if database_bytes(home) != damaged_bytes or os.path.exists(home.database + "-wal"):
                raise SmokeFailure("the damaged store was written into again")
        else:
            if refusal == "full":
                disk.make_room()
            elif refusal == "file_size_limit":
                resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            else:
                other.execute("ROLLBACK")
            wait_for("the band to go once the project is saved", lambda: band_text(shown) is None,
                     timeout=SETTLED)
            if f"✅ Saved project “{made}” after earlier failures." not in home.output():
                raise SmokeFailure("the output does not say the project was saved after all")
            if made not in stored_names(database):
                raise SmokeFailure(f"the store holds {stored_names(database)}, not {made}")
        process.send_signal(signal.SIGTERM)
        wait_until_ended(process, "SIGTERM")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if other is not None:
            other.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead", required=True)
    parser.add_argument("--sample-tree", required=True)
    parser.add_argument("--refusal", required=True, choices=REFUSALS)
    arguments = parser.parse_args()
    status = run_smoke("saving_in_session", arguments.sample_tree, [PROJECT],
                       lambda home: save_refused(arguments.refusal, home, arguments.clipstead))
    if status == 0:
        print(f"saving_in_session: a save refused ({arguments.refusal}) is said in the window: as it should")
    return status


if __name__ == "__main__":
    sys.exit(main())
