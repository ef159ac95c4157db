#!/usr/bin/python3
"""What a task row's controls do in the real clipstead is in its store at once, and a deletion ends what ran.

Run inside scripts/with-keyring, as ending_children.py is. Over a home folder of its own holding the project "Film",
whose job runs a few commands, the script starts the executable on an X server of its own, presses "Run Job" and
then one of a task row's buttons through the accessibility bus, as a user would:

  reset   the first command fails; its row's Reset Task shows it ready, and the store holds it ready without its
          error, and the job pending, at once
  stop    the second command is a compound one with a grandchild that heeds no request to terminate; its row's
          Stop Task shows it and the task after it pending, the store holds them pending at once, and nothing of
          the command's group runs a grace later
  delete  the second command heeds no request to terminate and would write a file two seconds after the grace;
          its row's Delete Task takes it away, nothing of its group runs a grace later, the file is never written,
          the store keeps no row or property file of it, and the task after it runs

Each time the application is then killed with SIGKILL, which leaves it no chance to write anything more, and started
again: its rows show what the store held.
"""

import argparse
import contextlib
import json
import os
import signal
import sqlite3
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ending_children import (COMPOUND_COMMAND, COMPOUND_MEMBERS, GRACE, application_environment,  # noqa: E402
                             check_group_gone_soon, choose_the_project, leave_nothing_running, main_window,
                             run_in_home, running_members, wait_until_ended)
from smoke_main_window import SmokeFailure, children, find, inside_private_keyring, press, wait_for  # noqa: E402

PROJECT = "Film"
FAILING_COMMAND = "echo 'no back end' >&2; exit 3"
QUICK_COMMAND = "true"
# Long after the grace, so that only the kill that ends the grace keeps it from writing.
WRITES_AFTER = GRACE + 7
WRITING_COMMAND = ("echo $$ > '{group}'; trap '' TERM; sleep " + str(WRITES_AFTER)
                   + "; echo late > '{output}'; sleep 600")
COMMANDS = {
    "reset": [FAILING_COMMAND, QUICK_COMMAND],
    "stop": [QUICK_COMMAND, COMPOUND_COMMAND, QUICK_COMMAND],
    "delete": [QUICK_COMMAND, WRITING_COMMAND, QUICK_COMMAND],
}


class Home:
    """A home folder holding the project "Film" with one task "Command n" for each command of `way`."""

    def __init__(self, root, sample_tree, display, way):
        self.group_file = os.path.join(root, "group")
        self.output_file = os.path.join(root, "output")
        self.environment = application_environment(root, display)
        data = self.environment["XDG_DATA_HOME"]
        self.database = os.path.join(data, "ClipsteadBasic", "db.sqlite")
        self.properties = os.path.join(data, "Clipstead", "properties")
        # Commands run in the shadow folder, under Downloads by default.
        os.makedirs(os.path.join(root, "Downloads", "ClipsteadShadowFiles"))
        arguments = []
        for command in COMMANDS[way]:
            arguments += ["--task-command", command.format(group=self.group_file, output=self.output_file)]
        subprocess.run([sample_tree, *arguments, PROJECT], env=self.environment, check=True,
                       stdout=subprocess.DEVNULL)
        self.log = open(os.path.join(root, "clipstead.log"), "w")

    def launch(self, clipstead):
        return subprocess.Popen([clipstead], env=self.environment, stdout=self.log, stderr=subprocess.STDOUT)

    def group(self):
        try:
            with open(self.group_file) as file:
                return int(file.read().strip() or 0)
        except OSError:
            return 0

    def stored(self):
        """The items as a fresh start reads them: by name, each with its type, status and properties."""
        with contextlib.closing(sqlite3.connect(self.database)) as store:
            rows = store.execute("SELECT id, type, name, status FROM primitives").fetchall()
        items = {}
        for blob, kind, name, status in rows:
            identifier = str(uuid.UUID(bytes=bytes(blob))).upper()
            with open(os.path.join(self.properties, identifier + ".json"), encoding="utf-8") as file:
                properties = json.load(file)
            items[name] = {"id": identifier, "type": kind, "status": status, "properties": properties}
        return items

    def stored_statuses(self):
        """The statuses of the tasks and of the job, each followed by " failed" while it holds its error."""
        return {name: item["status"] + (" failed" if "error" in item["properties"] else "")
                for name, item in self.stored().items() if item["type"] in ("task", "job")}

    def has_property_file(self, identifier):
        return os.path.exists(os.path.join(self.properties, identifier + ".json"))


def task_rows(window):
    tasks = find(window, "list", "Tasks")
    if tasks is None:
        return {}
    return {row.get_name(): row for row in children(tasks) if row is not None and row.get_role_name() == "list item"}


def shown_statuses(window):
    """Each task's status as its row tells a screen reader."""
    return {name: row.get_description() for name, row in task_rows(window).items()}


def wait_for_statuses(window, expected, what):
    wait_for(what, lambda: shown_statuses(window) == expected)


def press_row_button(window, task, button):
    def found():
        row = task_rows(window).get(task)
        buttons = [part for part in children(row) if part is not None] if row else []
        return next((part for part in buttons if part.get_role_name() == "push button" and part.get_name() == button),
                    None)

    press(wait_for(f"the {button} button of {task}", found))


def check_stored(home, expected, after):
    found = home.stored_statuses()
    if found != expected:
        raise SmokeFailure(f"after {after} the store holds {found} instead of {expected}")


def reset(home, window):
    expected = {"Main Video Job": "Error", "Command 1": "Error failed", "Command 2": "Ready"}
    wait_for("the failure in the store", lambda: home.stored_statuses() == expected)
    wait_for_statuses(window, {"Command 1": "Error", "Command 2": "Ready"}, "the failure in the rows")
    press_row_button(window, "Command 1", "Reset Task")
    wait_for_statuses(window, {"Command 1": "Ready", "Command 2": "Ready"}, "the reset in the rows")
    check_stored(home, {"Main Video Job": "Pending", "Command 1": "Ready", "Command 2": "Ready"}, "Reset Task")
    return {"Command 1": "Ready", "Command 2": "Ready"}


def stop(home, window):
    group = wait_for("the command to start", home.group)
    wait_for("the command's processes", lambda: len(running_members(group)) == COMPOUND_MEMBERS)
    press_row_button(window, "Command 2", "Stop Task")
    shown = {"Command 1": "Completed", "Command 2": "Pending", "Command 3": "Pending"}
    wait_for_statuses(window, shown, "the stop in the rows")
    check_stored(home, {"Main Video Job": "Pending", **shown}, "Stop Task")
    check_group_gone_soon(group, "Stop Task")
    return shown


def delete(home, window):
    group = wait_for("the command to start", home.group)
    started = time.monotonic()
    wait_for("the command's sleep", lambda: len(running_members(group)) == 2)
    deleted = home.stored()["Command 2"]["id"]
    press_row_button(window, "Command 2", "Delete Task")
    wait_for("the row to go", lambda: "Command 2" not in task_rows(window))
    check_group_gone_soon(group, "Delete Task")
    # The task after it runs on once the group is gone.
    shown = {"Command 1": "Completed", "Command 3": "Completed"}
    wait_for_statuses(window, shown, "the next task's run")
    time.sleep(max(0, started + WRITES_AFTER + 2 - time.monotonic()))
    if os.path.exists(home.output_file):
        raise SmokeFailure("the deleted task's command wrote its output after the deletion")
    wait_for("the next task's run in the store",
             lambda: home.stored_statuses() == {"Main Video Job": "Pending", **shown})
    if home.has_property_file(deleted):
        raise SmokeFailure("the deleted task's property file is still there")
    return shown


WAYS = {"reset": reset, "stop": stop, "delete": delete}


def use_controls(way, home, clipstead):
    first = home.launch(clipstead)
    started = [first]
    try:
        window = main_window(first)
        choose_the_project(window)
        press(wait_for("the Run Job button", lambda: find(window, "push button", "Run Job")))
        shown = WAYS[way](home, window)

        first.send_signal(signal.SIGKILL)
        first.wait()
        again = home.launch(clipstead)
        started.append(again)
        window = main_window(again)
        choose_the_project(window)
        wait_for_statuses(window, shown, "the rows after a start that follows SIGKILL")
        again.send_signal(signal.SIGTERM)
        if wait_until_ended(again, "SIGTERM") != 0:
            raise SmokeFailure("clipstead did not quit cleanly after SIGTERM")
    finally:
        leave_nothing_running(started, home)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead", required=True)
    parser.add_argument("--sample-tree", required=True)
    parser.add_argument("--control", required=True, choices=list(WAYS))
    arguments = parser.parse_args()

    if not inside_private_keyring():
        print("task_controls.py starts clipstead, which reads the Secret Service, and runs only inside the private "
              "keyring of scripts/with-keyring. Run scripts/test, or scripts/with-keyring ctest -R task_controls.",
              file=sys.stderr)
        return 1
    if not run_in_home("task_controls",
                       lambda root, display: Home(root, arguments.sample_tree, display, arguments.control),
                       lambda home, _: use_controls(arguments.control, home, arguments.clipstead)):
        return 1
    print(f"task_controls: {arguments.control} was in the store at once and after SIGKILL")
    return 0


if __name__ == "__main__":
    sys.exit(main())
