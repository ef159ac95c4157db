#!/usr/bin/python3
"""The real clipstead on a real X server, looked at from outside.

Run inside xvfb-run and a session bus with an unlocked keyring (scripts/with-keyring). Over a home folder of
its own holding a few projects, written by write_sample_tree, and a settings file with a service key typed in
by hand, it starts the executable and reads the main window through the accessibility bus, as a screen
reader would: the sidebar must list the projects, and the buttons that show only an icon (a task row's delete
button, the description's pencil, the properties' edit button) must carry their names. It then presses
"New Project" in the toolbar, takes a screenshot, chooses the light appearance in Settings through the
accessibility bus (which clicks nothing) and sees it stored at once over the dark one the settings file held,
sets the shadow folder's path there through the bus as well (which types nothing) and sees it stored at once,
quits through the File menu, and checks where the application
left its files: the database, the property files and the settings file in the places the README names, and the
key moved from the settings file into the Secret Service.
"""

import argparse
import configparser
import os
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import uuid

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

PROJECTS = ["Launch video", "Podcast – Episode 12", "Shorts"]
SECRET_KEY = "geminiAPIKey"
SECRET_VALUE = "smoke-gemini-key-4711"
SECRET_SCHEMA = "app.clipstead.Clipstead"
TIMEOUT = 90


class SmokeFailure(Exception):
    pass


def inside_private_keyring():
    """Whether the session bus is the one scripts/with-keyring started, checked as the test programs check it
    (tests/support/KeyringGuard.cpp): the bus is a socket "bus" of ours beside the wrapper's token file, and
    the marker holds the random token written there. A marker set by hand or kept from an earlier run fails,
    and so does a file put beside another bus."""
    marker = os.environ.get("CLIPSTEAD_PRIVATE_KEYRING", "")
    address = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
    prefix = "unix:path="
    if not marker or not address.startswith(prefix) or ";" in address or "%" in address:
        return False
    socket_path = address[len(prefix):].split(",", 1)[0]
    if not socket_path.startswith("/") or os.path.basename(socket_path) != "bus":
        return False
    try:
        status = os.lstat(socket_path)
        if not stat.S_ISSOCK(status.st_mode) or status.st_uid != os.getuid():
            return False
        token_file = os.open(os.path.join(os.path.dirname(socket_path), "private-keyring"),
                             os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return False
    with os.fdopen(token_file, "rb") as token:
        status = os.fstat(token.fileno())
        if not stat.S_ISREG(status.st_mode) or status.st_uid != os.getuid():
            return False
        return token.read(4097) == marker.encode()


def wait_for(what, check, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > deadline:
            raise SmokeFailure(f"timed out waiting for {what}")
        time.sleep(0.2)


def enable_accessibility():
    """Says that an assistive technology is running, as a screen reader does, so applications expose
    their widgets on the accessibility bus."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, -1, None)


def descendants(node):
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for index in range(count):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(node, role, name):
    for candidate in descendants(node):
        try:
            if candidate.get_role_name() == role and candidate.get_name() == name:
                return candidate
        except GLib.Error:
            continue
    return None


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except GLib.Error:
            continue
    return None


def do_action(node, name):
    for index in range(node.get_n_actions()):
        if node.get_action_name(index) == name:
            node.do_action(index)
            return
    raise SmokeFailure(f"{node.get_name()!r} has no action {name!r}")


def press(node):
    do_action(node, "Press")


def row_names(project_list):
    return [item.get_name() for item in descendants(project_list) if item.get_role_name() == "list item"]


def children(node):
    return [node.get_child_at_index(index) for index in range(node.get_child_count())]


def read_job_controls(window, projects):
    """Chooses the first project, as a screen reader user would, and reads the controls that show only an icon
    by their names: each row of the job's task list holds its painted delete button, the header its pencil,
    and a chosen task's Settings tab the button that edits its properties."""
    first = next(item for item in descendants(projects) if item.get_role_name() == "list item")
    do_action(first, "Toggle")
    tasks = wait_for("the job's task list", lambda: find(window, "list", "Tasks"))
    rows = wait_for("the job's tasks", lambda: [row for row in children(tasks) if row.get_role_name() == "list item"])
    buttons = {row.get_name(): [(button.get_role_name(), button.get_name()) for button in children(row)]
               for row in rows}
    if not buttons or any(found != [("push button", "Delete Task")] for found in buttons.values()):
        raise SmokeFailure(f"the task rows hold the buttons {buttons}")
    print("smoke: the task rows hold", buttons)
    wait_for("the description's pencil", lambda: find(window, "push button", "Edit Description"))
    do_action(rows[0], "Toggle")
    press(wait_for("the Settings tab", lambda: find(window, "page tab", "Settings")))
    wait_for("the properties' edit button", lambda: find(window, "push button", "Edit JSON Properties"))
    print("smoke: the pencil and the properties' edit button are named")


def choose_light_appearance(application, window, settings_file):
    """Opens Settings from the File menu and, as a screen reader does, chooses its Appearance page and the
    "Light" option through their accessibility actions, which click nothing. The choice must be stored at once,
    as a click's is."""
    press(wait_for("the Settings menu item", lambda: find(window, "menu item", "Settings…")))
    settings = wait_for("the settings window",
                        lambda: next((shown for shown in children(application) if shown.get_name() == "Settings"), None))
    do_action(wait_for("the Appearance section", lambda: find(settings, "list item", "Appearance")), "Toggle")
    do_action(wait_for("the Light option", lambda: find(settings, "radio button", "Light")), "Toggle")
    wait_for("the stored appearance", lambda: stored_settings(settings_file).get("appearance") == "light")
    print("smoke: the appearance chosen through the accessibility bus was stored")


def set_shadow_folder(application, settings_file, folder):
    """In the open settings window, chooses the Storage & Paths page and, as a screen reader does, sets the
    text of the field named after its caption "Shadow Folder Location" through the accessibility bus, which
    types nothing. The path must be stored at once, as typing it is."""
    settings = next(shown for shown in children(application) if shown.get_name() == "Settings")
    section = wait_for("the Storage & Paths section", lambda: find(settings, "list item", "Storage & Paths"))
    do_action(section, "Toggle")
    field = wait_for("the shadow folder's field", lambda: find(settings, "text", "Shadow Folder Location"))
    Atspi.EditableText.set_text_contents(field, folder)
    wait_for("the stored shadow folder", lambda: stored_settings(settings_file).get("shadowFolderPath") == folder)
    print("smoke: the shadow folder set through the accessibility bus was stored")


def stored_settings(settings_file):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(settings_file, encoding="utf-8")
    return dict(parser["General"]) if parser.has_section("General") else {}


def sample_home(root, sample_tree):
    environment = dict(os.environ)
    environment.update({
        "HOME": root,
        "XDG_DATA_HOME": os.path.join(root, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(root, ".config"),
        "XDG_CACHE_HOME": os.path.join(root, ".cache"),
        "QT_QPA_PLATFORM": "xcb",
    })
    # libxkbcommon, which the X11 platform loads, copies a keymap name with strndup from a buffer that holds
    # exactly that many bytes; legal, yet AddressSanitizer's strict string checks report it.
    if "ASAN_OPTIONS" in environment:
        environment["ASAN_OPTIONS"] = environment["ASAN_OPTIONS"].replace("strict_string_checks=1",
                                                                          "strict_string_checks=0")
    subprocess.run([sample_tree, *PROJECTS], env=environment, check=True, stdout=subprocess.DEVNULL)
    settings = os.path.join(root, ".config", "ClipsteadBasic", "settings.ini")
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    with open(settings, "w", encoding="utf-8") as file:
        file.write(f"[General]\nappearance=dark\n{SECRET_KEY}={SECRET_VALUE}\nuserName=Smoke Tester\n")
    return environment, settings


def screenshot(path):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", os.environ["DISPLAY"],
                    "-frames:v", "1", path], check=True)


def stored_secret():
    found = subprocess.run(["secret-tool", "lookup", "xdg:schema", SECRET_SCHEMA, "account", SECRET_KEY],
                           capture_output=True, text=True)
    return found.stdout if found.returncode == 0 else None


def check_files(root, settings, before):
    data = os.path.join(root, ".local", "share")
    database = os.path.join(data, "ClipsteadBasic", "db.sqlite")
    properties = os.path.join(data, "Clipstead", "properties")
    if not os.path.isfile(database):
        raise SmokeFailure(f"no database at {database}")
    with sqlite3.connect(database) as connection:
        names = [row[0] for row in connection.execute(
            "SELECT name FROM primitives WHERE type = 'project' ORDER BY sortOrder")]
        versions = connection.execute("SELECT COUNT(*) FROM appVersion").fetchone()[0]
        ids = [row[0] for row in connection.execute("SELECT id FROM primitives")]
    if names != PROJECTS + ["Clipstead Project #4"]:
        raise SmokeFailure(f"the database holds the projects {names}")
    if versions < 1:
        raise SmokeFailure("the version started was not recorded in the database")
    files = set(os.listdir(properties))
    if files != {str(uuid.UUID(bytes=bytes(blob))).upper() + ".json" for blob in ids}:
        raise SmokeFailure(f"the property files {sorted(files)} do not match the stored items")
    if len(files - before) != 2:
        raise SmokeFailure(f"the new project and its job wrote the property files {sorted(files - before)}")
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(settings, encoding="utf-8")
    stored = dict(parser["General"]) if parser.has_section("General") else {}
    if SECRET_KEY in stored or any(SECRET_VALUE in value for value in stored.values()):
        raise SmokeFailure("the service key is still in the settings file")
    if stored.get("userName") != "Smoke Tester" or "userEmail" not in stored:
        raise SmokeFailure(f"the settings file holds {stored}")
    if stored_secret() != SECRET_VALUE:
        raise SmokeFailure("the service key did not reach the Secret Service")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clipstead", required=True)
    parser.add_argument("--sample-tree", required=True)
    parser.add_argument("--screenshot-dir", default=os.environ.get("CLIPSTEAD_SCREENSHOT_DIR", ""))
    arguments = parser.parse_args()

    # The application moves the key into the Secret Service of the session bus; outside the private keyring
    # of scripts/with-keyring that would be the user's own.
    if not inside_private_keyring():
        print("smoke_main_window.py uses the Secret Service and runs only inside the private keyring of "
              "scripts/with-keyring (CLIPSTEAD_PRIVATE_KEYRING set by hand proves nothing). Run scripts/test, "
              "or scripts/with-keyring ctest -R smoke_clipstead.", file=sys.stderr)
        return 1
    enable_accessibility()
    with tempfile.TemporaryDirectory(prefix="clipstead-smoke-") as root:
        environment, settings = sample_home(root, arguments.sample_tree)
        properties = os.path.join(root, ".local", "share", "Clipstead", "properties")
        before = set(os.listdir(properties))
        log_path = os.path.join(root, "clipstead.log")
        with open(log_path, "w") as log:
            process = subprocess.Popen([arguments.clipstead], env=environment, stdout=log, stderr=subprocess.STDOUT)
        try:
            application = wait_for("the application on the accessibility bus", lambda: application_of(process.pid))
            window = wait_for("the main window", lambda: find(application, "frame", "Clipstead"))
            projects = wait_for("the project list", lambda: find(window, "list", "Your Projects"))
            shown = wait_for("the projects in the sidebar", lambda: row_names(projects) == PROJECTS
                             and row_names(projects))
            print("smoke: the sidebar shows", shown)
            read_job_controls(window, projects)

            press(wait_for("the New Project button", lambda: find(window, "push button", "New Project")))
            wait_for("the new project in the sidebar",
                     lambda: row_names(projects) == PROJECTS + ["Clipstead Project #4"])
            if arguments.screenshot_dir:
                os.makedirs(arguments.screenshot_dir, exist_ok=True)
                path = os.path.join(arguments.screenshot_dir, "smoke-main-window.png")
                screenshot(path)
                print("smoke: screenshot", path)

            choose_light_appearance(application, window, settings)
            set_shadow_folder(application, settings, os.path.join(root, "shadow files"))
            press(wait_for("the Quit menu item", lambda: find(window, "menu item", "Quit")))
            status = process.wait(timeout=TIMEOUT)
            if status != 0:
                raise SmokeFailure(f"clipstead exited with status {status}")
            check_files(root, settings, before)
        except (SmokeFailure, subprocess.TimeoutExpired) as failure:
            process.kill()
            process.wait()
            with open(log_path) as log:
                sys.stderr.write(log.read())
            print(f"smoke: {failure}", file=sys.stderr)
            return 1
    print("smoke: clipstead showed its projects, stored its files where they belong and quit cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
