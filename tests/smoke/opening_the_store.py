#!/usr/bin/python3
"""The real clipstead starts while its store cannot be used, and says so instead of running without it.

Run inside scripts/with-keyring, as ending_children.py is. Over a home folder of its own holding the project
"Film", the script starts the executable on an X server of its own while the database "db.sqlite" stands in one
of these ways, and reads its windows through the accessibility bus:

  held_briefly  another program holds the whole database locked (exclusive locking, an exclusive transaction)
                for a second as the application starts: the start waits it out, and the main window lists Film
  held_while_the_keyring_waits
                the same, while the Secret Service does not answer yet either (as while it asks for a password):
                the store is not touched before the keys are had, and the start's wait for the lock begins only
                then, so a lock let go a second after the keyring answers is waited out. Run in a keyring
                session of the script's own (scripts/with-keyring around it), whose daemon it stops and resumes
  held          the lock is held on: a window says that another program holds the file locked, no main window
                shows an empty tree, Quit there ends the application with a status that is not 0, and the file
                is byte for byte what the other program left
  other_bytes   db.sqlite holds other bytes than a database's: a window says the file is not a database, and
                nothing is written beside or over it; once the database is put back, Try Again opens the main
                window with Film
  damaged       a page of the projects' table holds other bytes, and the version last recorded is an older one:
                a window says the file is damaged, and nothing is written into it or left beside it, the version
                started included; once the good file is put back, Try Again opens the main window with Film and
                records the version
  damaged_index, damaged_versions
                the same with the damage where loading the projects never reads: the index of the projects' ids,
                or the table of the versions started
  damaged_keys  the same with a byte of each id changed inside the index of the projects' ids: every page is
                well formed, but the index no longer finds the rows, so a save would write each of them again
  read_only     the data folder cannot be written (a read-only mount, or a folder without write permission for a
                user other than root): a window says so, and Quit ends the application with a status that is
                not 0
"""

import argparse
import contextlib
import hashlib
import os
import random
import shutil
import signal
import sqlite3
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ending_children import wait_until_ended  # noqa: E402
from sample_home import run_smoke, running_application  # noqa: E402
from smoke_main_window import SmokeFailure, descendants, find, press, row_names, wait_for  # noqa: E402

PROJECT = "Film"
FAILURE = "Your projects cannot be opened."
# How long the start waits out another program's lock.
START_WAIT = 5
# The table or index whose first page each kind of damage fills with other bytes.
DAMAGED = {"damaged": "primitives", "damaged_index": "sqlite_autoindex_primitives_1", "damaged_versions": "appVersion",
           "damaged_keys": "sqlite_autoindex_primitives_1"}
OBSTACLES = ["held_briefly", "held_while_the_keyring_waits", "held", "other_bytes", *DAMAGED, "read_only"]


def launch(home, clipstead, read_only_folder=False):
    command = [clipstead]
    if read_only_folder and os.geteuid() == 0:
        # Root writes where permissions say no: the folder is mounted read-only instead, in a mount namespace of
        # the application's own.
        command = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                   'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', home.folder, clipstead]
    return home.launch(command)


def database_bytes(home):
    with open(home.database, "rb") as database:
        return hashlib.sha256(database.read()).hexdigest()


def files(home):
    return sorted(os.listdir(home.folder))


def recorded_versions(home):
    with contextlib.closing(sqlite3.connect(home.database)) as store:
        return [row[0] for row in store.execute("SELECT version FROM appVersion ORDER BY id")]


def record_an_older_version(home):
    with contextlib.closing(sqlite3.connect(home.database)) as store, store:
        store.execute("INSERT INTO appVersion (version, build, createdAt) VALUES ('0.9.0', '1', "
                      "'2026-01-01 00:00:00.000')")


def damage(home, name):
    """Fills the first page of the table or index `name` with other bytes, as a fault of the disk would."""
    with contextlib.closing(sqlite3.connect(home.database)) as store:
        page_size = store.execute("PRAGMA page_size").fetchone()[0]
        page = store.execute("SELECT rootpage FROM sqlite_master WHERE name = ?", (name,)).fetchone()[0]
    with open(home.database, "r+b") as database:
        database.seek((page - 1) * page_size)
        database.write(random.Random(54).randbytes(page_size))


def damage_keys(home, name):
    """Changes a byte of each item's id inside the first page of the index `name`, leaving the page well formed."""
    with contextlib.closing(sqlite3.connect(home.database)) as store:
        page_size = store.execute("PRAGMA page_size").fetchone()[0]
        page = store.execute("SELECT rootpage FROM sqlite_master WHERE name = ?", (name,)).fetchone()[0]
        ids = [bytes(row[0]) for row in store.execute("SELECT id FROM primitives")]
    with open(home.database, "r+b") as database:
        database.seek((page - 1) * page_size)
        content = bytearray(database.read(page_size))
        for key in ids:
            at = content.find(key)
            if at < 0:
                raise SmokeFailure(f"the index {name} does not hold the id {key.hex()}")
            content[at + len(key) - 1] ^= 0x01
        database.seek((page - 1) * page_size)
        database.write(content)
    with contextlib.closing(sqlite3.connect(home.database)) as store:
        if store.execute("PRAGMA quick_check").fetchone()[0] != "ok":
            raise SmokeFailure("the changed keys are seen by a look at the pages alone: not the damage meant")


def own_keyring():
    """The Secret Service of the keyring session this script runs in: scripts/with-keyring starts the daemon, then
    becomes this script, whose child the daemon is."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        with contextlib.suppress(OSError):
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/comm") as name:
                if parent == os.getpid() and name.read().startswith("gnome-keyring"):
                    return int(entry)
    raise SmokeFailure("no keyring of this script's own: run it inside scripts/with-keyring")


@contextlib.contextmanager
def keyring_not_answering():
    """Until the block ends, the Secret Service takes requests but answers none."""
    keyring = own_keyring()
    os.kill(keyring, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(keyring, signal.SIGCONT)


class OtherProgram:
    """Another program's connection that locks the whole database: no other connection may read it."""

    def __init__(self, database):
        self.connection = sqlite3.connect(database, isolation_level=None, timeout=0)
        self.connection.execute("PRAGMA locking_mode = EXCLUSIVE")
        self.connection.execute("BEGIN EXCLUSIVE")

    def let_go(self):
        if self.connection is None:
            return
        self.connection.execute("COMMIT")
        self.connection.close()
        self.connection = None


def project_list(shown):
    return find(shown, "list", "Your Projects")


def main_window_lists_the_project(process):
    shown = running_application(process)
    projects = wait_for("the main window's project list", lambda: project_list(shown))
    wait_for(f"{PROJECT} in the sidebar", lambda: PROJECT in row_names(projects))


def failure_window(process, reason):
    """The window that says why the store cannot be used; no main window beside it."""
    shown = running_application(process)

    def said():
        for node in descendants(shown):
            name = node.get_name() or ""
            if name.startswith(FAILURE):
                return node
        return None

    text = wait_for("the window that says the store cannot be used", said, timeout=START_WAIT + 60).get_name()
    if reason not in text:
        raise SmokeFailure(f"the window says {text!r}, not why ({reason!r})")
    if project_list(shown):
        raise SmokeFailure("a main window shows a tree that is empty for want of the store")
    print(f"opening_the_store: the window says {text!r}")
    return shown


def press_button(shown, name):
    press(wait_for(f"the {name} button", lambda: find(shown, "push button", name)))


def quit_there(process, shown):
    press_button(shown, "Quit")
    status = wait_until_ended(process, "Quit")
    if status == 0:
        raise SmokeFailure("clipstead exited with status 0 though it never had its store")


def quit_as_usual(process):
    process.send_signal(signal.SIGTERM)
    status = wait_until_ended(process, "SIGTERM")
    if status != 0:
        raise SmokeFailure(f"clipstead exited with status {status} after working with its store")


def start_with(obstacle, home, clipstead):
    before_files = files(home)
    other = None
    process = None
    try:
        # Read before the other program locks the file: closing any descriptor of a file ends every lock the
        # process holds on it, SQLite's included.
        held_bytes = database_bytes(home)
        if obstacle.startswith("held"):
            other = OtherProgram(home.database)
        if obstacle == "other_bytes" or obstacle in DAMAGED:
            kept = os.path.join(home.root, "db.sqlite.kept")
            if obstacle == "other_bytes":
                shutil.copyfile(home.database, kept)
                with open(home.database, "wb") as database:
                    database.write(os.urandom(8192))
            else:
                record_an_older_version(home)
                shutil.copyfile(home.database, kept)
                (damage_keys if obstacle == "damaged_keys" else damage)(home, DAMAGED[obstacle])
            held_bytes = database_bytes(home)
        elif obstacle == "read_only" and os.geteuid() != 0:
            os.chmod(home.folder, 0o555)

        if obstacle == "held_while_the_keyring_waits":
            with keyring_not_answering():
                process = launch(home, clipstead)
                # Longer than the start waits out a lock, had that wait begun.
                time.sleep(START_WAIT + 1)
                if "Connected to database" in home.output():
                    raise SmokeFailure("the store was opened before the Secret Service answered")
            time.sleep(1)
            other.let_go()
            main_window_lists_the_project(process)
            if "📂 Loaded 1 projects from database." not in home.output():
                raise SmokeFailure("the start did not load the project")
            quit_as_usual(process)
            return
        process = launch(home, clipstead, read_only_folder=obstacle == "read_only")

        if obstacle == "held_briefly":
            time.sleep(1)
            if "📂 Loaded" in home.output():
                raise SmokeFailure("the projects were loaded while another program held the database locked")
            other.let_go()
            main_window_lists_the_project(process)
            if "📂 Loaded 1 projects from database." not in home.output():
                raise SmokeFailure("the start did not load the project")
            quit_as_usual(process)
            return
        if obstacle == "held":
            quit_there(process, failure_window(process, f"Another program holds “{home.database}” locked."))
        elif obstacle == "other_bytes" or obstacle in DAMAGED:
            reason = "is not a database" if obstacle == "other_bytes" else "is damaged"
            shown = failure_window(process, f"“{home.database}” {reason}")
            if database_bytes(home) != held_bytes or files(home) != sorted(before_files + ["clipstead.lock"]):
                raise SmokeFailure(f"the folder holds {files(home)} after the start, or the file changed")
            if "Update detected" in home.output():
                raise SmokeFailure("the start says it recorded its version into a store it could not read")
            # The user puts the database back, and tries again.
            os.replace(kept, home.database)
            press_button(shown, "Try Again")
            main_window_lists_the_project(process)
            quit_as_usual(process)
            if obstacle in DAMAGED and len(recorded_versions(home)) != 2:
                raise SmokeFailure(f"the versions recorded are {recorded_versions(home)}, not the older one and "
                                   f"the one started")
            return
        else:
            quit_there(process, failure_window(process, "cannot be opened for writing"))

        if database_bytes(home) != held_bytes:
            raise SmokeFailure("the database file changed, though it could not be used")
        if obstacle == "held" and "❌ Database error: SQLite error 5: database is locked" not in home.output():
            raise SmokeFailure("the output does not say what failed")
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        if other is not None:
            other.let_go()
        os.chmod(home.folder, 0o755)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead", required=True)
    parser.add_argument("--sample-tree", required=True)
    parser.add_argument("--obstacle", required=True, choices=OBSTACLES)
    arguments = parser.parse_args()
    status = run_smoke("opening_the_store", arguments.sample_tree, [PROJECT],
                       lambda home: start_with(arguments.obstacle, home, arguments.clipstead))
    if status == 0:
        print(f"opening_the_store: started with the store {arguments.obstacle.replace('_', ' ')}: as it should")
    return status


if __name__ == "__main__":
    sys.exit(main())
