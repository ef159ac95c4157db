#!/usr/bin/python3
"""The real clipstead reads a file that never answers, and still ends when asked to.

Run inside scripts/with-keyring, as ending_children.py is. Over a home folder of its own holding the project
"Film", the script starts the executable on an X server of its own, chooses the project and, through the
accessibility bus, reads one of these files:

  named_pipe       Import, with a named pipe typed into the file dialog (its reader would wait for a writer for
                   ever): the import refuses it at once with a message saying why, nothing of the project
                   changes, and the application quits as usual
  stalled_import   Import, with a regular file on a share whose reads never answer (a file system of the
                   script's own, as a network share that has gone away): the import begins to read whether it
                   holds video, and SIGTERM then ends the application within the quit's bound with status 1, as
                   what the user asked for was not done; its output names the project whose video was not imported, the path is not recorded, the store is
                   closed whole, and no picture appears in the cache
  stalled_import_twice
                   the same, with the same video imported a second time while the first import's read has not
                   returned: the second import is refused at once, saying that the file is not answering, and
                   never opens it
  stalled_preview  the Transcribe task chosen, whose "Full Transcript" lies on that share: its preview's read
                   never answers, and SIGTERM still ends the application within the quit's bound with status 0,
                   the store closed whole
  stalled_preview_reselected
                   the same, with another task chosen and then Transcribe again, whose new preview reads anew
  stalled_playback the video trimmer of a task playing a video from the share, which then stops answering: the
                   trimmer says within its bound that the video is not answering, an import of the video is
                   refused at once as not answering, the trimmer closes, and SIGTERM ends the application within
                   the quit's bound with status 0
  stalled_playback_quit
                   the same video stalled while it plays, and the application quit from its menu (which closes the
                   trimmer) while the player still waits for its read: it ends within the quit's bound with
                   status 0, its last line not the one that says it ended without finishing its quit

Each time the keeper has gone and the lock is free once the application has ended, and the share was asked to open
the file read once (the video played twice, both before it stalled: as the trimmer opens and by the player): a file
whose read has not returned is never opened again, for a second open() of it would wait inside the kernel, where no
signal ends it.
"""

import argparse
import contextlib
import errno
import fcntl
import json
import os
import signal
import sqlite3
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ending_children import GRACE, wait_until_ended  # noqa: E402
from sample_home import run_smoke, running_application  # noqa: E402
from smoke_main_window import SmokeFailure, descendants, do_action, find, press, wait_for  # noqa: E402
from gi.repository import GLib  # noqa: E402

PROJECT = "Film"
VIDEO = "clip.mp4"
TRANSCRIPT = "clip.txt"
SHARED_FILES = [VIDEO, TRANSCRIPT]
# The quit waits this long at most for an import and the store; the rest is the end of a process under the
# sanitizers on a loaded machine.
QUIT_WAIT = 5
QUIT_LIMIT = QUIT_WAIT + 4
NOT_IMPORTED = f"❌ Video not imported at quit, as it did not answer in time: “{PROJECT}”"
# What Clipstead's last line says when it ended because its quit took longer than its bound.
QUIT_NOT_FINISHED = "❌ Quit not finished within"
# The trimmer gives up a read of its video after this many seconds.
PLAYER_ANSWER_LIMIT = 5
TRIMMER = "Interactive Video Trimmer"
# ctest reads this exit status as a skipped test.
SKIPPED = 77


def serve_stalling_share(mount_point, video):
    """A read-only file system holding a video and a transcript whose reads never answer. With `video`, the video
    holds that file's bytes, and its reads answer until the file "<mount point>.stall" exists. It notes the name of
    each file it is asked to open, and of each file whose read it holds, a line each, in the files beside the mount
    point (`StallingShare.opens` and `StallingShare.held_reads`)."""
    from fusepy import FUSE, FuseOSError, Operations

    sizes = {VIDEO: os.path.getsize(video) if video else 1 << 20, TRANSCRIPT: 1 << 20}

    class StallingShare(Operations):
        def open(self, path, flags):
            with open(mount_point + ".opens", "a") as opens:
                opens.write(path[1:] + "\n")
            return 0

        def getattr(self, path, fh=None):
            now = time.time()
            times = dict(st_ctime=now, st_mtime=now, st_atime=now)
            if path == "/":
                return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, **times)
            if path[1:] in SHARED_FILES:
                return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=sizes[path[1:]], **times)
            raise FuseOSError(errno.ENOENT)

        def readdir(self, path, fh):
            return [".", "..", *SHARED_FILES]

        def read(self, path, size, offset, fh):
            if video and path[1:] == VIDEO and not os.path.exists(mount_point + ".stall"):
                with open(video, "rb") as served:
                    served.seek(offset)
                    return served.read(size)
            with open(mount_point + ".held", "a") as held:
                held.write(path[1:] + "\n")
            threading.Event().wait()

    FUSE(StallingShare(), mount_point, foreground=True, ro=True)


class StallingShare:
    """The share, served by this script in a process of its own; None when this machine mounts none."""

    def __init__(self, root, video=None):
        self.mount_point = os.path.join(root, "share")
        os.mkdir(self.mount_point)
        serving = ["--serve", self.mount_point] + (["--serve-video", video] if video else [])
        self.server = subprocess.Popen([sys.executable, os.path.abspath(__file__), *serving],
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

    @property
    def transcript(self):
        return os.path.join(self.mount_point, TRANSCRIPT)

    def opens(self, name):
        """How often the share was asked to open the file `name`."""
        return self._count(".opens", name)

    def held_reads(self, name):
        """How many reads of the file `name` the share holds."""
        return self._count(".held", name)

    def stall(self):
        """From now on no read of the video answers."""
        open(self.mount_point + ".stall", "w").close()

    def _count(self, suffix, name):
        with contextlib.suppress(FileNotFoundError), open(self.mount_point + suffix) as lines:
            return lines.read().splitlines().count(name)
        return 0

    def still_serving(self):
        return self.server is not None and self.server.poll() is None

    def close(self):
        if self.server is None:
            return
        subprocess.run(["umount", "-l", self.mount_point], stderr=subprocess.DEVNULL)
        self.server.kill()
        self.server.wait()


def stored_items(home):
    """Every item of the store, where it stands in the tree."""
    with sqlite3.connect(home.database) as store:
        return store.execute("SELECT id, type, parentId, name, sortOrder FROM primitives ORDER BY id").fetchall()


def property_files(home):
    folder = os.path.join(home.data, "Clipstead", "properties")
    return [os.path.join(folder, name) for name in os.listdir(folder)]


def stored_properties(home):
    texts = []
    for path in property_files(home):
        with open(path, encoding="utf-8") as file:
            texts.append(file.read())
    return "\n".join(texts)


def give_transcribe_a_transcript(home, transcript):
    """Records `transcript` as the Transcribe task's full transcript, as a run of it would have."""
    for path in property_files(home):
        with open(path, encoding="utf-8") as file:
            properties = json.load(file)
        if "max_line_width" in properties:
            properties["cs_transcript_txt"] = transcript
            with open(path, "w", encoding="utf-8") as file:
                json.dump(properties, file)
            return
    raise SmokeFailure("the sample project has no Transcribe task")


def choose_project(shown):
    projects = wait_for("the project list", lambda: find(shown, "list", "Your Projects"))
    project = wait_for("the project in the sidebar", lambda: next(
        (item for item in descendants(projects) if item.get_role_name() == "list item"), None))
    do_action(project, "Toggle")


def pictures(home):
    folder = os.path.join(home.data, "Clipstead", "artwork_cache")
    return os.listdir(folder) if os.path.isdir(folder) else []


def file_name_field(shown):
    """The file dialog's file name field, or None while no dialog is shown."""
    for node in descendants(shown):
        # A node of a dialog that is closing may be gone by the time it is asked.
        with contextlib.suppress(GLib.Error):
            if node.get_role_name() == "text" and (node.get_name() or "").startswith("File name"):
                return node
    return None


def import_through_the_dialog(shown, path):
    """Presses Import in the chosen project and types `path` into the file dialog, as a screen reader user would.
    Returns once the dialog has gone, and with it the import has begun."""
    press(wait_for("the Import button", lambda: find(shown, "push button", "Import")))
    field = wait_for("the file dialog's file name", lambda: file_name_field(shown))
    field.set_text_contents(path)
    press(wait_for("the dialog's Open button", lambda: find(shown, "push button", "Open")))
    wait_for("the file dialog to close", lambda: file_name_field(shown) is None)


def import_named_pipe(home, clipstead):
    pipe = os.path.join(home.root, VIDEO)
    os.mkfifo(pipe)
    before = stored_items(home)
    process = home.launch([clipstead])
    try:
        shown = running_application(process)
        choose_project(shown)
        import_through_the_dialog(shown, pipe)
        said = f"“{pipe}” is not a video file: it is a folder, a named pipe or a device."
        wait_for("the message that refuses the pipe", lambda: find(shown, "label", said))
        if f"❌ Import refused: {said}" not in home.output():
            raise SmokeFailure("the output does not say that the import was refused")
        process.send_signal(signal.SIGTERM)
        status = wait_until_ended(process, "SIGTERM")
        if status != 0:
            raise SmokeFailure(f"clipstead exited with status {status}")
        if stored_items(home) != before or pipe in stored_properties(home):
            raise SmokeFailure("the refused import changed the job")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def keeper_of(process):
    """The number of the application's keeper, its child."""
    for entry in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(FileNotFoundError, ProcessLookupError):
            with open(f"/proc/{entry}/stat") as stat_file:
                stat_text = stat_file.read()
            # The system keeps the first 15 bytes of a program's name.
            name = stat_text[stat_text.index("(") + 1:stat_text.rindex(")")]
            parent = int(stat_text[stat_text.rindex(")") + 1:].split()[1])
            if name == "clipstead-keeper"[:15] and parent == process.pid:
                return int(entry)
    return None


def is_running(pid):
    """Whether the process `pid` is there and not yet ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def lock_is_free(home):
    """Whether a launch now would take the lock that says a copy of the application runs over this home."""
    lock = os.open(os.path.join(home.folder, "clipstead.lock"), os.O_RDONLY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(lock)


def terminate(process, shown):
    process.send_signal(signal.SIGTERM)
    return "SIGTERM"


def end_while_reading(home, clipstead, share, name, begin_reading, end=terminate, opens=1, expected_status=0):
    """Starts the application and has it `begin_reading(shown)` the file `name` from the share. Once the read has
    begun, and never answers, `end(process, shown)` (by default SIGTERM) ends the application within the quit's
    bound, with `expected_status` (0: all went well), the keeper gone, the lock free and the store closed whole. The
    share was asked to open the file `opens` times, all before its read stopped answering."""
    process = home.launch([clipstead])
    try:
        shown = running_application(process)
        keeper = wait_for("the keeper", lambda: keeper_of(process))
        begin_reading(shown)
        time.sleep(1)
        asked = time.monotonic()
        way = end(process, shown)
        status = wait_until_ended(process, way)
        took = time.monotonic() - asked
        if took > QUIT_LIMIT:
            raise SmokeFailure(f"clipstead took {took:.1f} s to end, more than the quit's bound allows")
        last_lines = home.output().splitlines()[-1:]
        if last_lines and QUIT_NOT_FINISHED in last_lines[0]:
            raise SmokeFailure(f"clipstead did not finish its quit: {last_lines[0]}")
        if status != expected_status:
            raise SmokeFailure(f"clipstead exited with status {status}, not {expected_status}")
    finally:
        if process.poll() is None:
            process.kill()
            # A thread the share holds inside the kernel keeps even a killed process until the share goes.
            with contextlib.suppress(subprocess.TimeoutExpired):
                process.wait(timeout=10)
    print(f"reading_at_quit: clipstead ended {took:.1f} s after {way}")
    wait_for("the keeper to end", lambda: not is_running(keeper), timeout=GRACE)
    if not lock_is_free(home):
        raise SmokeFailure("the lock is still held after the application ended")
    if share.opens(name) != opens:
        raise SmokeFailure(f"the share was asked to open {name} {share.opens(name)} times, not {opens}")
    if not share.still_serving():
        raise SmokeFailure("the share stopped serving; the read may have ended by itself")
    if os.path.exists(home.database + "-wal"):
        raise SmokeFailure("the store was not closed: its write-ahead log is still there")
    with sqlite3.connect(home.database) as store:
        if store.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
            raise SmokeFailure("the store is damaged")


def import_stalled_read(home, clipstead, share, times):
    def begin_reading(shown):
        choose_project(shown)
        import_through_the_dialog(shown, share.video)
        # The read of whether the file holds video begins.
        reading = f"📥 Import: reading “{share.video}”"
        wait_for("the import to read the video", lambda: reading in home.output())
        for _ in range(times - 1):
            import_through_the_dialog(shown, share.video)
            said = f"“{share.video}” is not answering: an earlier read of it has not returned yet."
            wait_for("the message that refuses the import", lambda: find(shown, "label", said))
            if f"❌ Import refused: {said}" not in home.output() or home.output().count(reading) != 1:
                raise SmokeFailure("the second import did not refuse the file that is not answering")

    # The video the user asked for was not imported: the status says so.
    end_while_reading(home, clipstead, share, VIDEO, begin_reading, expected_status=1)
    if not any(line.endswith(NOT_IMPORTED) for line in home.output().splitlines()):
        raise SmokeFailure("the output does not name the project whose video was not imported")
    if share.video in stored_properties(home):
        raise SmokeFailure("the path of a video that never answered was recorded")
    if pictures(home):
        raise SmokeFailure(f"a picture was written after the quit: {pictures(home)}")


def preview_stalled_read(home, clipstead, share, times):
    def begin_reading(shown):
        choose_project(shown)
        tasks = wait_for("the job's task list", lambda: find(shown, "list", "Tasks"))
        for time_shown in range(times):
            if time_shown:
                # Another task's view takes the preview's place.
                do_action(wait_for("another task", lambda: find(tasks, "list item", "AI Clips")), "Toggle")
                wait_for("the preview to go", lambda: not find(shown, "label", "FULL TRANSCRIPT"))
            do_action(wait_for("the Transcribe task", lambda: find(tasks, "list item", "Transcribe")), "Toggle")
            # Shown with its preview, whose read begins.
            wait_for("the transcript's preview", lambda: find(shown, "label", "FULL TRANSCRIPT"))

    give_transcribe_a_transcript(home, share.transcript)
    # A preview only shows: nothing the user asked for is lost with it.
    end_while_reading(home, clipstead, share, TRANSCRIPT, begin_reading, expected_status=0)


def window_named(shown, name):
    """The application's window called `name`, or None; a window of a plain widget has no role of a frame."""
    for index in range(shown.get_child_count()):
        with contextlib.suppress(GLib.Error):
            window = shown.get_child_at_index(index)
            if window is not None and window.get_name() == name:
                return window
    return None


def play_stalled_video(home, clipstead, share, quits):
    """Plays the video of the project's trimming task from the share, which then stops answering."""
    opened_before_stall = 0

    def begin_reading(shown):
        nonlocal opened_before_stall
        choose_project(shown)
        tasks = wait_for("the job's task list", lambda: find(shown, "list", "Tasks"))
        do_action(wait_for("the trimming task", lambda: find(tasks, "list item", "Identify Trim Points")), "Toggle")
        press(wait_for("the Visual Trimmer button", lambda: find(shown, "push button", "Visual Trimmer")))
        trimmer = wait_for("the trimmer", lambda: window_named(shown, TRIMMER))
        wait_for("the player to have the video", lambda: find(trimmer, "label", "00:00 / 00:15"))
        press(wait_for("the trimmer's Play button", lambda: find(trimmer, "push button", "Play")))
        wait_for("the video to play", lambda: find(trimmer, "push button", "Pause"))
        time.sleep(1)
        opened_before_stall = share.opens(VIDEO)
        share.stall()
        wait_for("a read of the video to be held", lambda: share.held_reads(VIDEO))
        if quits:
            return
        # Held by the share, the player's read is given up within its bound, and the file is not answering still.
        failed = f"VideoTrimmerView: FAILED TO PLAY: “{share.video}” is not answering: a read of it has not " \
                 f"returned in {PLAYER_ANSWER_LIMIT} seconds."
        wait_for("the trimmer to say that the video is not answering", lambda: failed in home.output())
        import_through_the_dialog(shown, share.video)
        said = f"“{share.video}” is not answering: an earlier read of it has not returned yet."
        wait_for("the message that refuses the import", lambda: find(shown, "label", said))
        press(wait_for("the trimmer's Close button", lambda: find(trimmer, "push button", "Close")))
        wait_for("the trimmer to close", lambda: not window_named(shown, TRIMMER))

    def quit_from_the_menu(process, shown):
        window = wait_for("the main window", lambda: find(shown, "frame", "Clipstead"))
        item = wait_for("the Quit menu item", lambda: find(window, "menu item", "Quit"))
        # The press is answered once the quit has closed the windows; a quit held there never answers it.
        with contextlib.suppress(GLib.Error):
            press(item)
        return "Quit"

    failed_at_quit = "VideoTrimmerView: FAILED TO PLAY"
    end_while_reading(home, clipstead, share, VIDEO, begin_reading, quit_from_the_menu if quits else terminate,
                      opens=2)
    if opened_before_stall != 2:
        raise SmokeFailure(f"the share was asked to open {VIDEO} {opened_before_stall} times before it stalled")
    if quits and failed_at_quit in home.output():
        raise SmokeFailure("the player gave up its read before the quit; the quit did not meet a waiting player")


def trimming_project(root):
    """The project whose trimming task plays the share's video."""
    return ["--trimming", os.path.join(root, "share", VIDEO), PROJECT]


def make_video(path):
    """A video of fifteen seconds stored without loss, so that the player reads more of it every moment it plays."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=640x360:rate=25:duration=15", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                    "-preset", "ultrafast", "-qp", "0", path], check=True)


def read_from_stalling_share(home, clipstead, read, video=None):
    share = StallingShare(home.root, video)
    try:
        if share.reason:
            print(f"reading_at_quit: this machine mounts no file system of the script's own ({share.reason}); "
                  f"nothing was tested", file=sys.stderr)
            return SKIPPED
        read(home, clipstead, share)
    finally:
        share.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead")
    parser.add_argument("--sample-tree")
    parser.add_argument("--file", choices=["named_pipe", "stalled_import", "stalled_import_twice", "stalled_preview",
                                           "stalled_preview_reselected", "stalled_playback", "stalled_playback_quit"])
    parser.add_argument("--serve", help=argparse.SUPPRESS)
    parser.add_argument("--serve-video", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.serve:
        serve_stalling_share(arguments.serve, arguments.serve_video)
        return 0

    def stalled(read, times):
        return lambda home, clipstead: read_from_stalling_share(
            home, clipstead, lambda home, clipstead, share: read(home, clipstead, share, times))

    def played(quits):
        def work(home, clipstead):
            video = os.path.join(home.root, "served.mp4")
            make_video(video)
            return read_from_stalling_share(
                home, clipstead, lambda home, clipstead, share: play_stalled_video(home, clipstead, share, quits),
                video)
        return work

    works = {
        "named_pipe": import_named_pipe,
        "stalled_import": stalled(import_stalled_read, 1),
        "stalled_import_twice": stalled(import_stalled_read, 2),
        "stalled_preview": stalled(preview_stalled_read, 1),
        "stalled_preview_reselected": stalled(preview_stalled_read, 2),
        "stalled_playback": played(False),
        "stalled_playback_quit": played(True),
    }
    projects = trimming_project if arguments.file.startswith("stalled_playback") else [PROJECT]
    status = run_smoke("reading_at_quit", arguments.sample_tree, projects,
                       lambda home: works[arguments.file](home, arguments.clipstead))
    if status == 0:
        print(f"reading_at_quit: {arguments.file.replace('_', ' ')}: as it should")
    return status


if __name__ == "__main__":
    sys.exit(main())
