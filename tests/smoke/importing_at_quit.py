#!/usr/bin/python3
"""The real clipstead imports a video whose file never answers, and still ends when asked to.

Run inside scripts/with-keyring, as ending_children.py is. Over a home folder of its own holding the project
"Film", the script starts the executable on an X server of its own, chooses the project and, through the
accessibility bus, presses Import and types into the file dialog a file that never answers:

  named_pipe    a named pipe (its reader would wait for a writer for ever): the import refuses it at once with a
                message saying why, nothing of the project changes, and the application quits as usual
  stalled_read  a regular file on a share whose reads never answer (a file system of the script's own, as a
                network share that has gone away): the import records the path at once, and SIGTERM then ends
                the application within the quit's bound with status 0; its output names the project whose
                picture was not recorded, the store is closed whole, and no picture appears in the cache
"""

import argparse
import errno
import os
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ending_children import application_environment, start_x_server  # noqa: E402
from smoke_main_window import (SmokeFailure, application_of, descendants, do_action, enable_accessibility,  # noqa: E402
                               find, inside_private_keyring, press, wait_for)

PROJECT = "Film"
VIDEO = "clip.mp4"
# The quit waits this long at most for an import and the store; the rest is the end of a process under the
# sanitizers on a loaded machine.
QUIT_WAIT = 5
QUIT_LIMIT = QUIT_WAIT + 4
ENDING_LIMIT = 60
NOT_RECORDED = f"❌ Picture or description not recorded at quit, as the video did not answer in time: “{PROJECT}”"
# ctest reads this exit status as a skipped test.
SKIPPED = 77


def serve_stalling_share(mount_point):
    """A read-only file system holding one video file whose reads never answer."""
    from fusepy import FUSE, FuseOSError, Operations

    class StallingShare(Operations):
        def getattr(self, path, fh=None):
            now = time.time()
            times = dict(st_ctime=now, st_mtime=now, st_atime=now)
            if path == "/":
                return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, **times)
            if path == "/" + VIDEO:
                return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=1 << 20, **times)
            raise FuseOSError(errno.ENOENT)

        def readdir(self, path, fh):
            return [".", "..", VIDEO]

        def read(self, path, size, offset, fh):
            threading.Event().wait()

    FUSE(StallingShare(), mount_point, foreground=True, ro=True)


class StallingShare:
    """The share, served by this script in a process of its own; None when this machine mounts none."""

    def __init__(self, root):
        self.mount_point = os.path.join(root, "share")
        os.mkdir(self.mount_point)
        self.server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", self.mount_point],
                                       stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 20
        while not os.path.ismount(self.mount_point):
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.server.kill()
                self.reason = self.server.communicate()[1].strip() or "the share did not appear"
                self.server = None
                return
            time.sleep(0.1)
        self.reason = None

    @property
    def video(self):
        return os.path.join(self.mount_point, VIDEO)

    def still_serving(self):
        return self.server is not None and self.server.poll() is None

    def close(self):
        if self.server is None:
            return
        subprocess.run(["umount", "-l", self.mount_point], stderr=subprocess.DEVNULL)
        self.server.kill()
        self.server.wait()


class Home:
    """A home folder with the project Film in its store, and the application's output."""

    def __init__(self, root, sample_tree, display):
        self.environment = application_environment(root, display)
        subprocess.run([sample_tree, PROJECT], env=self.environment, check=True, stdout=subprocess.DEVNULL)
        self.data = self.environment["XDG_DATA_HOME"]
        self.database = os.path.join(self.data, "ClipsteadBasic", "db.sqlite")
        self.properties = os.path.join(self.data, "Clipstead", "properties")
        self.artwork = os.path.join(self.data, "Clipstead", "artwork_cache")
        self.output_path = os.path.join(root, "clipstead.out")

    def launch(self, clipstead):
        with open(self.output_path, "w") as output:
            return subprocess.Popen([clipstead], env=self.environment, stdout=output, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as output:
            return output.read()

    def stored_items(self):
        """Every item of the store, where it stands in the tree."""
        with sqlite3.connect(self.database) as store:
            return store.execute("SELECT id, type, parentId, name, sortOrder FROM primitives ORDER BY id").fetchall()

    def stored_properties(self):
        texts = []
        for name in os.listdir(self.properties):
            with open(os.path.join(self.properties, name), encoding="utf-8") as file:
                texts.append(file.read())
        return "\n".join(texts)

    def pictures(self):
        return os.listdir(self.artwork) if os.path.isdir(self.artwork) else []


def application(process):
    def found():
        if process.poll() is not None:
            raise SmokeFailure(f"clipstead exited with status {process.returncode} instead of showing its window")
        return application_of(process.pid)

    return wait_for("the application on the accessibility bus", found)


def import_through_the_dialog(shown, path):
    """Chooses the project, presses Import and types `path` into the file dialog, as a screen reader user would."""
    projects = wait_for("the project list", lambda: find(shown, "list", "Your Projects"))
    project = wait_for("the project in the sidebar", lambda: next(
        (item for item in descendants(projects) if item.get_role_name() == "list item"), None))
    do_action(project, "Toggle")
    press(wait_for("the Import button", lambda: find(shown, "push button", "Import")))
    field = wait_for("the file dialog's file name", lambda: next(
        (node for node in descendants(shown)
         if node.get_role_name() == "text" and (node.get_name() or "").startswith("File name")), None))
    field.set_text_contents(path)
    press(wait_for("the dialog's Open button", lambda: find(shown, "push button", "Open")))


def wait_until_ended(process, what):
    try:
        return process.wait(timeout=ENDING_LIMIT)
    except subprocess.TimeoutExpired:
        raise SmokeFailure(f"clipstead did not end after {what}")


def import_named_pipe(home, clipstead, root):
    pipe = os.path.join(root, VIDEO)
    os.mkfifo(pipe)
    before = home.stored_items()
    process = home.launch(clipstead)
    try:
        shown = application(process)
        import_through_the_dialog(shown, pipe)
        said = f"“{pipe}” is not a video file: it is a folder, a named pipe or a device."
        wait_for("the message that refuses the pipe", lambda: find(shown, "label", said))
        if f"❌ Import refused: {said}" not in home.output():
            raise SmokeFailure("the output does not say that the import was refused")
        process.send_signal(signal.SIGTERM)
        status = wait_until_ended(process, "SIGTERM")
        if status != 0:
            raise SmokeFailure(f"clipstead exited with status {status}")
        if home.stored_items() != before or pipe in home.stored_properties():
            raise SmokeFailure("the refused import changed the job")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def import_stalled_read(home, clipstead, share):
    process = home.launch(clipstead)
    try:
        import_through_the_dialog(application(process), share.video)
        wait_for("the import to record the path", lambda: share.video in home.stored_properties())
        # The picture's read has begun, and never answers.
        time.sleep(1)
        asked = time.monotonic()
        process.send_signal(signal.SIGTERM)
        status = wait_until_ended(process, "SIGTERM")
        took = time.monotonic() - asked
        if took > QUIT_LIMIT:
            raise SmokeFailure(f"clipstead took {took:.1f} s to end, more than the quit's bound allows")
        if status != 0:
            raise SmokeFailure(f"clipstead exited with status {status}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    print(f"importing_at_quit: clipstead ended {took:.1f} s after SIGTERM")
    if not any(line.endswith(NOT_RECORDED) for line in home.output().splitlines()):
        raise SmokeFailure("the output does not name the project whose picture was not recorded")
    if not share.still_serving():
        raise SmokeFailure("the share stopped serving; the read may have ended by itself")
    if home.pictures():
        raise SmokeFailure(f"a picture was written after the quit: {home.pictures()}")
    if os.path.exists(home.database + "-wal"):
        raise SmokeFailure("the store was not closed: its write-ahead log is still there")
    with sqlite3.connect(home.database) as store:
        if store.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
            raise SmokeFailure("the store is damaged")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead")
    parser.add_argument("--sample-tree")
    parser.add_argument("--file", choices=["named_pipe", "stalled_read"])
    parser.add_argument("--serve", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.serve:
        serve_stalling_share(arguments.serve)
        return 0

    if not inside_private_keyring():
        print("importing_at_quit.py starts clipstead, which reads the Secret Service, and runs only inside the "
              "private keyring of scripts/with-keyring. Run scripts/test, or scripts/with-keyring ctest -R "
              "importing_at_quit.", file=sys.stderr)
        return 1
    enable_accessibility()
    x_server, display = start_x_server()
    try:
        with tempfile.TemporaryDirectory(prefix="clipstead-importing-") as root:
            home = Home(root, arguments.sample_tree, display)
            share = None
            try:
                if arguments.file == "named_pipe":
                    import_named_pipe(home, arguments.clipstead, root)
                else:
                    share = StallingShare(root)
                    if share.reason:
                        print(f"importing_at_quit: this machine mounts no file system of the script's own "
                              f"({share.reason}); nothing was tested", file=sys.stderr)
                        return SKIPPED
                    import_stalled_read(home, arguments.clipstead, share)
            except SmokeFailure as failure:
                sys.stderr.write(home.output())
                print(f"importing_at_quit: {failure}", file=sys.stderr)
                return 1
            finally:
                if share is not None:
                    share.close()
    finally:
        x_server.kill()
        x_server.wait()
    print(f"importing_at_quit: {arguments.file.replace('_', ' ')}: as it should")
    return 0


if __name__ == "__main__":
    sys.exit(main())
