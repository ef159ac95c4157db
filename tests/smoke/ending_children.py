#!/usr/bin/python3
"""However the real clipstead ends while a task runs, the task's processes end with it.

Run inside scripts/with-keyring, as smoke_main_window.py is: the application reads its keys from the Secret
Service of the session bus, and the script presses its buttons through the accessibility bus. Over a home
folder of its own holding one project, whose job runs a command that ends at once and then a compound command
(a pipe after `&&`, and a grandchild that heeds no request to terminate, as its parent does not), the script
starts the executable on an X server of its own, presses "Run Job" and, once the second command runs, ends the
application one way:

  term, int, hup  the signal, sent to the application: it quits as from its menu and exits with status 0,
                  and nothing of the command's group is left
  display         the X server ended: the application is gone, and a grace later nothing of the group runs
  kill, segv      SIGKILL, which no program can answer, or SIGSEGV, a crash: a grace later nothing of the group
                  runs, and a stranger's process that took the first command's group number is untouched
  relaunch        Quit from the menu, and a second launch while the first still waits for the command: the
                  second waits in turn, then runs with its window, and a third launch is handed to it
  relaunch_longest  the same during the longest quit there is: another program holds the database as well, so
                  that the first copy, once the grace for the command is over, waits out the lock as long as a
                  quit may and then ends saying what it could not save; the second still waits, then runs

For kill and segv the script runs itself again in a process-number space of its own (a user and PID namespace,
with a private keyring inside), where it can have the system give the freed number to a stranger at once.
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
from smoke_main_window import (SmokeFailure, application_of, descendants, enable_accessibility, find,  # noqa: E402
                               inside_private_keyring, press, wait_for)

# A task that ends at once, and leaves its group's number free for a stranger.
QUICK_COMMAND = "echo $$ > '{first}'"
# bash forks both parts of the pipe after `&&`, and the inner bash, whose `sleep` inherits its deafness to the
# request to terminate: five processes, two of which only the kill ends.
COMPOUND_COMMAND = ("echo $$ > '{group}'; bash -c \"trap '' TERM; sleep 600; true\" & "
                    "test -d / && sleep 600 | cat")
COMPOUND_MEMBERS = 5
SIGNALS = {"term": signal.SIGTERM, "int": signal.SIGINT, "hup": signal.SIGHUP}
CRASHES = {"kill": signal.SIGKILL, "segv": signal.SIGSEGV}
# The application's grace for a group asked to terminate; what ends without the application must be gone one
# second after it.
GRACE = 5
CRASH_LIMIT = GRACE + 1
# How long a quitting application may take, with more than enough beyond the grace on a loaded machine.
ENDING_LIMIT = GRACE + 60
WITH_KEYRING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "with-keyring")
OWN_NAMESPACE = "--inside-own-namespace"


def running_members(group):
    """The processes of the group that still run; a zombie has ended."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            found.append(int(entry))
    return found


def start_x_server():
    """An X server of the script's own, on the first free display."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as told:
        display = told.readline().strip()
    if not display:
        raise SmokeFailure("Xvfb did not start")
    return server, ":" + display


def application_environment(root, display):
    """What clipstead runs with over the home folder `root` (with a runtime folder of its own) on `display`."""
    environment = dict(os.environ)
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    environment.update({
        "HOME": root,
        "XDG_DATA_HOME": os.path.join(root, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(root, ".config"),
        "XDG_CACHE_HOME": os.path.join(root, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "QT_QPA_PLATFORM": "xcb",
        "DISPLAY": display,
    })
    # As in smoke_main_window.py; and a copy ended by a signal or a lost display leaves its windows undone. A
    # crash ends the process at once, as it does in a build without the sanitizers.
    if "ASAN_OPTIONS" in environment:
        environment["ASAN_OPTIONS"] = (environment["ASAN_OPTIONS"]
                                       .replace("strict_string_checks=1", "strict_string_checks=0")
                                       .replace("detect_leaks=1", "detect_leaks=0")
                                       + ":handle_segv=0")
    return environment


class Home:
    """A home folder with one project whose job runs the quick and then the compound command, and what the
    application needs to run it."""

    def __init__(self, root, sample_tree, display):
        self.first_file = os.path.join(root, "first")
        self.group_file = os.path.join(root, "group")
        self.environment = application_environment(root, display)
        self.database = os.path.join(self.environment["XDG_DATA_HOME"], "ClipsteadBasic", "db.sqlite")
        # Commands run in the shadow folder, under Downloads by default.
        os.makedirs(os.path.join(root, "Downloads", "ClipsteadShadowFiles"))
        subprocess.run([sample_tree,
                        "--task-command", QUICK_COMMAND.format(first=self.first_file),
                        "--task-command", COMPOUND_COMMAND.format(group=self.group_file), "Busy"],
                       env=self.environment, check=True, stdout=subprocess.DEVNULL)
        self.log = open(os.path.join(root, "clipstead.log"), "w")

    def launch(self, clipstead):
        return subprocess.Popen([clipstead], env=self.environment, stdout=self.log, stderr=subprocess.STDOUT)

    def first_group(self):
        return self._read(self.first_file)

    def group(self):
        return self._read(self.group_file)

    @staticmethod
    def _read(path):
        try:
            with open(path) as file:
                return int(file.read().strip() or 0)
        except OSError:
            return 0


def main_window(process):
    def application():
        if process.poll() is not None:
            raise SmokeFailure(f"clipstead exited with status {process.returncode} instead of showing its window")
        return application_of(process.pid)

    shown = wait_for("the application on the accessibility bus", application)
    return wait_for("the main window", lambda: find(shown, "frame", "Clipstead"))


def choose_the_project(window):
    projects = wait_for("the project list", lambda: find(window, "list", "Your Projects"))
    project = wait_for("the project in the sidebar", lambda: next(
        (item for item in descendants(projects) if item.get_role_name() == "list item"), None))
    project.do_action(0)


def run_the_job(window):
    choose_the_project(window)
    press(wait_for("the Run Job button", lambda: find(window, "push button", "Run Job")))


def wait_until_ended(process, what):
    try:
        return process.wait(timeout=ENDING_LIMIT)
    except subprocess.TimeoutExpired:
        raise SmokeFailure(f"clipstead did not end after {what}")


def check_group_gone(group, after):
    left = running_members(group)
    if left:
        raise SmokeFailure(f"after {after}, the processes {left} of the command's group still run")


def check_group_gone_soon(group, after):
    """Nothing of the group runs a grace and a second after the application has gone, which it does without
    ending the group itself."""
    deadline = time.monotonic() + CRASH_LIMIT
    while running_members(group) and time.monotonic() < deadline:
        time.sleep(0.05)
    check_group_gone(group, f"{after} and {CRASH_LIMIT} s")


def take_number(group):
    """A stranger's process, leading a group of its own under the number `group`, which the system gives out
    again once nothing holds it: in this process-number space of the script's own, the next number is set by
    hand. The application's threads take numbers too, so it may take a few tries."""
    for _ in range(50):
        with open("/proc/sys/kernel/ns_last_pid", "w") as last:
            last.write(str(group - 1))
        stranger = subprocess.Popen(["sleep", "600"], start_new_session=True)
        if stranger.pid == group:
            return stranger
        stranger.kill()
        stranger.wait()
    raise SmokeFailure(f"the number {group} of the first command's group was not given out again")


def end_by(way, home, clipstead, x_server):
    first = home.launch(clipstead)
    started = [first]
    try:
        window = main_window(first)
        run_the_job(window)
        group = wait_for("the command to start", home.group)
        wait_for("the command's processes", lambda: len(running_members(group)) == COMPOUND_MEMBERS)

        if way in SIGNALS:
            first.send_signal(SIGNALS[way])
            status = wait_until_ended(first, f"SIG{way.upper()}")
            if status != 0:
                raise SmokeFailure(f"clipstead exited with status {status} after SIG{way.upper()}")
            check_group_gone(group, f"SIG{way.upper()}")
        elif way == "display":
            x_server.kill()
            wait_until_ended(first, "its X server ended")
            check_group_gone_soon(group, "the X server ended")
        elif way in CRASHES:
            first_group = home.first_group()
            if not first_group or running_members(first_group):
                raise SmokeFailure("the first command did not run, or its group runs on")
            stranger = take_number(first_group)
            started.append(stranger)
            first.send_signal(CRASHES[way])
            status = first.wait()
            if status != -CRASHES[way]:
                raise SmokeFailure(f"clipstead ended with status {status} instead of by SIG{way.upper()}")
            check_group_gone_soon(group, f"SIG{way.upper()}")
            if stranger.poll() is not None:
                raise SmokeFailure("a stranger's process that took the number of the first command's group was "
                                   "ended with the application")
        elif way in ("relaunch", "relaunch_longest"):
            other = None
            if way == "relaunch_longest":
                other = sqlite3.connect(home.database, isolation_level=None, timeout=0)
                other.execute("BEGIN IMMEDIATE")
            press(wait_for("the Quit menu item", lambda: find(window, "menu item", "Quit")))
            # Launched while the first copy still waits for the stubborn command.
            second = home.launch(clipstead)
            started.append(second)
            if first.poll() is not None:
                raise SmokeFailure("the first copy ended before the second launch; nothing was tested")
            status = wait_until_ended(first, "Quit")
            if other is not None:
                other.execute("ROLLBACK")
                other.close()
            if status != (0 if other is None else 1):
                raise SmokeFailure(f"the first copy exited with status {status}")
            check_group_gone(group, "Quit")
            main_window(second)
            third = home.launch(clipstead)
            started.append(third)
            if wait_until_ended(third, "its launch") != 0 or second.poll() is not None:
                raise SmokeFailure("a third launch was not handed to the second copy")
    finally:
        leave_nothing_running(started, home)


def leave_nothing_running(started, home):
    """Kills what a failed run left: the copies of clipstead it started and the processes of its command's group,
    which must not outlive the test."""
    for process in started:
        if process.poll() is None:
            process.kill()
            process.wait()
    group = home.group()
    for pid in running_members(group) if group else []:
        os.kill(pid, signal.SIGKILL)


def in_own_namespace(arguments):
    """Runs this script again in a user and PID namespace of its own, inside a private keyring of its own (the
    accessibility bus names processes by their numbers there), and returns its status."""
    command = ["unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc", "--kill-child",
               WITH_KEYRING, sys.executable, os.path.abspath(__file__), "--end", arguments.end,
               "--clipstead", arguments.clipstead, "--sample-tree", arguments.sample_tree, OWN_NAMESPACE]
    return subprocess.run(command).returncode


def run_in_home(script, make_home, act):
    """Calls act(home, x_server) over the home that make_home(root, display) makes in a folder of its own, with the
    accessibility bus on and an X server of its own. A failure is said with the application's log; the result says
    whether it passed."""
    enable_accessibility()
    x_server, display = start_x_server()
    try:
        with tempfile.TemporaryDirectory(prefix=f"clipstead-{script}-") as root:
            home = make_home(root, display)
            try:
                act(home, x_server)
            except SmokeFailure as failure:
                home.log.close()
                with open(home.log.name) as log:
                    sys.stderr.write(log.read())
                print(f"{script}: {failure}", file=sys.stderr)
                return False
            finally:
                home.log.close()
    finally:
        x_server.kill()
        x_server.wait()
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead", required=True)
    parser.add_argument("--sample-tree", required=True)
    parser.add_argument("--end", required=True,
                        choices=[*SIGNALS, "display", *CRASHES, "relaunch", "relaunch_longest"])
    parser.add_argument(OWN_NAMESPACE, action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()

    if not inside_private_keyring():
        print("ending_children.py starts clipstead, which reads the Secret Service, and runs only inside the private "
              "keyring of scripts/with-keyring. Run scripts/test, or scripts/with-keyring ctest -R ending_children.",
              file=sys.stderr)
        return 1
    if arguments.end in CRASHES and not arguments.inside_own_namespace:
        return in_own_namespace(arguments)
    # A crash the script brings about writes no core file.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if not run_in_home("ending_children", lambda root, display: Home(root, arguments.sample_tree, display),
                       lambda home, x_server: end_by(arguments.end, home, arguments.clipstead, x_server)):
        return 1
    print(f"ending_children: ended by {arguments.end}, clipstead left nothing of its command running")
    return 0


if __name__ == "__main__":
    sys.exit(main())
