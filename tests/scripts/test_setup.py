#!/usr/bin/env python3
"""scripts/setup on machines with none, some and all of its packages, with stand-ins for dpkg-query, apt-get,
systemctl and sudo on PATH. Each stand-in logs its arguments; the script runs from a copy of scripts/ alone, so
the Node and Deno steps (which need tools/node) are not reached."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SETUP = sys.argv.pop(1)

DPKG_QUERY = r"""#!/bin/sh
# Prints the status of each package asked for; exits 1 when any is not installed, as dpkg-query does.
printf "%s " "$@" >> "$LOG/dpkg-query"; echo >> "$LOG/dpkg-query"
awk -v installed="$LOG/installed" '
    BEGIN { while ((getline p < installed) > 0) have[p] = 1
            for (i = 1; i < ARGC; i++) if (ARGV[i] !~ /^-/) {
                if (ARGV[i] in have) print ARGV[i] " install ok installed"
                else { print "dpkg-query: no packages found matching " ARGV[i] > "/dev/stderr"; status = 1 } }
            exit status }' "$@" || status=1
exit ${status:-0}
"""
APT_GET = r"""#!/bin/sh
printf "%s " "$@" >> "$LOG/apt-get"; echo >> "$LOG/apt-get"
if [ "$1" = install ] && [ -n "$APT_FAILS" ]; then echo "E: Unable to locate package" >&2; exit 100; fi
exit 0
"""
SYSTEMCTL = r"""#!/bin/sh
printf "%s " "$@" >> "$LOG/systemctl"; echo >> "$LOG/systemctl"
case "$1" in is-enabled|is-active) [ -n "$POSTGRES_ENABLED" ] ;; *) exit 0 ;; esac
"""
SUDO = r"""#!/bin/sh
printf "%s " "$@" >> "$LOG/sudo"; echo >> "$LOG/sudo"
exec "$@"
"""


class SetupScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.log = os.path.join(self.dir, "log")
        os.mkdir(self.log)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        for name, body in [("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("systemctl", SYSTEMCTL),
                           ("sudo", SUDO)]:
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write(body)
            os.chmod(path, 0o755)
        repo = os.path.join(self.dir, "repo")
        os.makedirs(os.path.join(repo, "scripts"))
        self.script = os.path.join(repo, "scripts", "setup")
        shutil.copy(SETUP, self.script)
        self.env = dict(os.environ, LOG=self.log, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        self.env.pop("APT_FAILS", None)
        self.env.pop("POSTGRES_ENABLED", None)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_setup(self, installed, **env):
        with open(os.path.join(self.log, "installed"), "w") as f:
            f.write("".join(p + "\n" for p in installed))
        for name in ("dpkg-query", "apt-get", "systemctl", "sudo"):
            path = os.path.join(self.log, name)
            if os.path.exists(path):
                os.remove(path)
        return subprocess.run(["bash", self.script], env=dict(self.env, **env), capture_output=True, text=True,
                              timeout=60)

    def calls(self, name):
        path = os.path.join(self.log, name)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.split() for line in f.read().splitlines()]

    def asked_for(self):
        """The packages the script queried (its whole list)."""
        return [a for a in self.calls("dpkg-query")[0] if not a.startswith("-") and not a.startswith("${")]

    def installs(self):
        return [c[c.index("install") + 1:] for c in self.calls("apt-get") if "install" in c]

    def test_installs_exactly_what_is_missing(self):
        done = self.run_setup([])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        wanted = self.asked_for()
        self.assertGreater(len(wanted), 10)
        cases = [("every package missing", []), ("some missing", wanted[::2]), ("one missing", wanted[1:])]
        for name, installed in cases:
            with self.subTest(name):
                done = self.run_setup(installed)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                missing = [p for p in wanted if p not in installed]
                installs = self.installs()
                self.assertEqual(len(installs), 1, self.calls("apt-get"))
                self.assertEqual(sorted(a for a in installs[0] if not a.startswith("-")), sorted(missing))
                self.assertEqual(self.calls("apt-get")[0], ["update"], "the lists are updated first")
                self.assertIn("setup complete", done.stdout)

    def test_nothing_missing_asks_nothing(self):
        self.run_setup([])
        wanted = self.asked_for()
        done = self.run_setup(wanted)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.calls("apt-get"), [])
        self.assertEqual(self.calls("sudo"), [], "no root needed when everything is there")
        self.assertIn("setup complete", done.stdout)

    def test_failed_install_names_the_step(self):
        done = self.run_setup([], APT_FAILS="1")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("Unable to locate package", done.stderr, "apt's own output is shown")
        self.assertIn("setup: failed while installing packages", done.stderr)
        self.assertNotIn("setup complete", done.stdout)

    def test_default_cluster_is_disabled(self):
        self.run_setup([])
        done = self.run_setup(self.asked_for(), POSTGRES_ENABLED="1")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(["disable", "--now", "postgresql"], self.calls("systemctl"))


if __name__ == "__main__":
    unittest.main()
