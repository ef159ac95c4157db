#!/usr/bin/python3
"""The real clipstead writes at quit what the store lacks, and says so on its standard output, with its exit
status, when it cannot.

Run inside scripts/with-keyring, as ending_children.py is. Over a home folder of its own holding a project (forty
of them while the lock is held) whose tasks an earlier run left processing, the script starts the executable on an X server of its own; the
start sets those tasks back to ready in memory, a change that only the save at quit writes. It then quits the
application with SIGTERM (as the menu's Quit does) while the store refuses to be written one way:

  wait   another program holds the database's write lock and lets go a second later: the save waits for it,
         the statuses reach the store, and the exit status is 0
  held   the lock is held past what a quit waits: the application ends within that wait all the same, however
         many projects are still to be written, the last line of standard output names each project and the
         lock, the store keeps the old statuses, and the exit status is not 0
  full   the disk is full (no file of the process may grow, as RLIMIT_FSIZE makes it, a limit the application
         meets as a full disk rather than as the signal that ends a process by default): the same, with SQLite's
         word for the failed write
"""

import argparse
import os
import resource
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ending_children import application_environment, start_x_server  # noqa: E402
from smoke_main_window import SmokeFailure, inside_private_keyring, wait_for  # noqa: E402

PROJECTS = ["Film"] + [f"Film {number}" for number in range(2, 41)]
# The full disk cuts standard output short too, a file like any other: a project, so the last line fits.
PROJECTS_BY_REFUSAL = {"wait": PROJECTS[:1], "held": PROJECTS, "full": PROJECTS[:1]}
REPAIRED = "🧹 Sanitized startup state"
NOT_SAVED = "❌ Changes not saved at quit: "
# How long a quit may wait for the store, and what the end of a process under the sanitizers adds to it on a
# loaded machine; the lock is held until the application has ended, or well past that.
QUIT_WAIT = 5
QUIT_LIMIT = QUIT_WAIT + 4
ENDING_LIMIT = QUIT_WAIT + 60
# What a full disk looks like to a process: no file may grow past this.
FULL_DISK_BYTES = 4096


class Home:
    """A home folder with projects whose tasks are stored as processing, and the application's output."""

    def __init__(self, root, sample_tree, display, projects):
        self.projects = projects
        self.environment = application_environment(root, display)
        subprocess.run([sample_tree, *projects], env=self.environment, check=True, stdout=subprocess.DEVNULL)
        self.database = os.path.join(self.environment["XDG_DATA_HOME"], "ClipsteadBasic", "db.sqlite")
        with sqlite3.connect(self.database) as store:
            store.execute("UPDATE primitives SET status = 'Processing' WHERE type = 'task'")
        self.output_path = os.path.join(root, "clipstead.out")
        self.errors_path = os.path.join(root, "clipstead.err")

    def launch(self, clipstead):
        with open(self.output_path, "w") as output, open(self.errors_path, "w") as errors:
            return subprocess.Popen([clipstead], env=self.environment, stdout=output, stderr=errors)

    def output(self):
        with open(self.output_path, encoding="utf-8") as output:
            return output.read()

    def task_statuses(self):
        with sqlite3.connect(self.database) as store:
            return sorted(status for (status,) in store.execute("SELECT status FROM primitives WHERE type = 'task'"))


def hold_write_lock(database):
    """Another program's connection, inside a write transaction."""
    other = sqlite3.connect(database, isolation_level=None, timeout=0)
    other.execute("BEGIN IMMEDIATE")
    return other


def wait_until_ended(process):
    try:
        return process.wait(timeout=ENDING_LIMIT)
    except subprocess.TimeoutExpired:
        raise SmokeFailure("clipstead did not end after SIGTERM")


def quit_while(refusal, home, clipstead):
    process = home.launch(clipstead)
    other = None
    try:
        wait_for("the start to set the tasks back to ready", lambda: REPAIRED in home.output())
        if refusal == "full":
            resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (FULL_DISK_BYTES, FULL_DISK_BYTES))
        else:
            other = hold_write_lock(home.database)
        process.send_signal(signal.SIGTERM)
        asked = time.monotonic()
        if refusal == "wait":
            time.sleep(1)
            other.execute("ROLLBACK")
        elif refusal == "held":
            try:
                process.wait(timeout=ENDING_LIMIT)
            except subprocess.TimeoutExpired:
                pass
            took = time.monotonic() - asked
            other.execute("ROLLBACK")
            if took > QUIT_LIMIT:
                raise SmokeFailure(f"clipstead took {took:.1f} s to end, more than the quit's bound allows")
        status = wait_until_ended(process)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if other is not None:
            other.close()

    lines = home.output().splitlines()
    statuses = home.task_statuses()
    if refusal == "wait":
        if status != 0:
            raise SmokeFailure(f"clipstead exited with status {status} after writing everything")
        if any(NOT_SAVED in line for line in lines):
            raise SmokeFailure("clipstead said it saved nothing, though the lock was let go in time")
        if set(statuses) != {"Ready"}:
            raise SmokeFailure(f"the store holds the statuses {statuses}, not those the start set")
        return
    if status < 0:
        raise SmokeFailure(f"clipstead was ended by signal {-status} instead of quitting")
    if status == 0:
        raise SmokeFailure("clipstead exited with status 0 though it could not write what it held")
    # SQLite tells a write the full disk cut short from one it refused at once: "disk is full" or "I/O error".
    reason = "database is locked" if refusal == "held" else "SQLite error"
    if not lines or NOT_SAVED not in lines[-1] or reason not in lines[-1] \
            or not all(f"“{name}” (" in lines[-1] for name in home.projects):
        raise SmokeFailure(f"the last line of standard output does not name every project and why ({reason})")
    if set(statuses) != {"Processing"}:
        raise SmokeFailure(f"the store holds the statuses {statuses}, though nothing could be written")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead", required=True)
    parser.add_argument("--sample-tree", required=True)
    parser.add_argument("--refusal", required=True, choices=["wait", "held", "full"])
    arguments = parser.parse_args()

    if not inside_private_keyring():
        print("saving_at_quit.py starts clipstead, which reads the Secret Service, and runs only inside the private "
              "keyring of scripts/with-keyring. Run scripts/test, or scripts/with-keyring ctest -R saving_at_quit.",
              file=sys.stderr)
        return 1
    x_server, display = start_x_server()
    try:
        with tempfile.TemporaryDirectory(prefix="clipstead-saving-") as root:
            home = Home(root, arguments.sample_tree, display, PROJECTS_BY_REFUSAL[arguments.refusal])
            try:
                quit_while(arguments.refusal, home, arguments.clipstead)
            except SmokeFailure as failure:
                for path in (home.output_path, home.errors_path):
                    with open(path, encoding="utf-8", errors="replace") as log:
                        sys.stderr.write(log.read())
                print(f"saving_at_quit: {failure}", file=sys.stderr)
                return 1
    finally:
        x_server.kill()
        x_server.wait()
    print(f"saving_at_quit: quit with the store refusing ({arguments.refusal}): as it should")
    return 0


if __name__ == "__main__":
    sys.exit(main())
