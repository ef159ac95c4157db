"""A home folder of a smoke script's own, with projects in the store, where the real clipstead is started on an X
server of the script's own and read through the accessibility bus."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ending_children import application_environment, start_x_server  # noqa: E402
from smoke_main_window import SmokeFailure, application_of, enable_accessibility, inside_private_keyring, wait_for  # noqa: E402


class SampleHome:
    """The home folder `root` holding `projects`, and what the application printed there."""

    def __init__(self, root, sample_tree, display, projects):
        self.root = root
        self.environment = application_environment(root, display)
        subprocess.run([sample_tree, *projects], env=self.environment, check=True, stdout=subprocess.DEVNULL)
        self.data = self.environment["XDG_DATA_HOME"]
        self.folder = os.path.join(self.data, "ClipsteadBasic")
        self.database = os.path.join(self.folder, "db.sqlite")
        self.output_path = os.path.join(root, "clipstead.out")

    def launch(self, command):
        with open(self.output_path, "w") as output:
            return subprocess.Popen(command, env=self.environment, stdout=output, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as output:
            return output.read()


def running_application(process):
    """The application on the accessibility bus, once it is there; a failure should it exit first."""
    def found():
        if process.poll() is not None:
            raise SmokeFailure(f"clipstead exited with status {process.returncode} instead of showing a window")
        return application_of(process.pid)

    return wait_for("the application on the accessibility bus", found)


def run_smoke(script, sample_tree, projects, work):
    """Runs `work(home)` over a SampleHome with `projects` (write_sample_tree's arguments, or a function of the
    home's folder that gives them), on an X server of its own with the accessibility bus on, inside the private
    keyring of scripts/with-keyring alone. A SmokeFailure is printed with what the application printed. Returns the
    script's exit status: 1 on a failure, else what `work` returns, or 0."""
    if not inside_private_keyring():
        print(f"{script}.py starts clipstead, which reads the Secret Service, and runs only inside the private keyring "
              f"of scripts/with-keyring. Run scripts/test, or scripts/with-keyring ctest -R {script}.", file=sys.stderr)
        return 1
    enable_accessibility()
    x_server, display = start_x_server()
    try:
        with tempfile.TemporaryDirectory(prefix=f"clipstead-{script}-") as root:
            home = SampleHome(root, sample_tree, display, projects(root) if callable(projects) else projects)
            try:
                return work(home) or 0
            except SmokeFailure as failure:
                sys.stderr.write(home.output())
                print(f"{script}: {failure}", file=sys.stderr)
                return 1
    finally:
        x_server.kill()
        x_server.wait()
