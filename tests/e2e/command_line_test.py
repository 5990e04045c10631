#!/usr/bin/python3
"""tavlo's command line: the single words --help and --version print and end
without touching the terminal, whatever standard input is; every other
command line plays.

Usage: TAVLO=path/to/tavlo TAVLO_VERSION=X.Y.Z command_line_test.py
"""

import os
import pty
import select
import subprocess
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavlo_e2e as e2e  # noqa: E402

RUN_TIMEOUT = 60.0
TITLE = e2e.TITLE_ROWS[1].encode()
ESC = b"\x1b"


def quiet_sound_environment():
    """The caller's environment with ALSA's default device one of the tests'
    own that discards the sound, so a game that plays stays silent."""
    return dict(os.environ, ALSA_CONFIG_PATH=os.path.join(e2e.HERE, "..", "alsa_discard.conf"))


def close_stdin():
    os.close(0)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.program = os.environ["TAVLO"]
        self.version = os.environ["TAVLO_VERSION"]
        self.env = quiet_sound_environment()

    def with_term(self, term):
        """Runs the rest of the test with TERM set to `term`."""
        self.env = dict(self.env, TERM=term)

    def run_piped(self, args, stdin):
        """Runs the program with standard output and error captured; stdin is
        "pipe" (an empty one) or "closed"."""
        if stdin == "pipe":
            return subprocess.run([self.program, *args], input=b"", capture_output=True,
                                  env=self.env, timeout=RUN_TIMEOUT, check=False)
        return subprocess.run([self.program, *args], stdin=None, capture_output=True,
                              env=self.env, timeout=RUN_TIMEOUT, check=False,
                              preexec_fn=close_stdin)

    def run_on_terminal(self, args):
        """Runs the program with all of stdin, stdout and stderr on a new
        pseudo-terminal; returns (status, what it wrote, settings before,
        settings after)."""
        master, slave = pty.openpty()
        try:
            before = termios.tcgetattr(slave)
            process = subprocess.Popen([self.program, *args], stdin=slave, stdout=slave,
                                       stderr=slave, env=self.env, start_new_session=True)
            written = b""
            while process.poll() is None or select.select([master], [], [], 0)[0]:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    try:
                        written += os.read(master, 4096)
                    except OSError:
                        break
            status = process.wait(timeout=RUN_TIMEOUT)
            after = termios.tcgetattr(slave)
        finally:
            os.close(master)
            os.close(slave)
        return status, written, before, after

    def check_help(self, text):
        self.assertTrue(text.startswith("Usage: tavlo [NOSOUND]\n"), text)
        for needed in ("NOSOUND", "--version", "1 2 3 4", "Esc", "Play again?",
                       "stream mode", "Exit status:"):
            self.assertIn(needed, text)

    def check_version(self, text):
        self.assertEqual(text.splitlines()[0], "tavlo " + self.version)
        self.assertIn("This is free software", text)
        self.assertIn("NO WARRANTY", text)

    def test_help_and_version_print_and_end_with_any_standard_input(self):
        for word, check in (("--help", self.check_help), ("--version", self.check_version)):
            for stdin in ("pipe", "closed"):
                with self.subTest(word=word, stdin=stdin):
                    result = self.run_piped([word], stdin)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(result.stderr, b"")
                    self.assertNotIn(ESC, result.stdout)
                    check(result.stdout.decode())
            with self.subTest(word=word, stdin="terminal"):
                status, written, before, after = self.run_on_terminal([word])
                self.assertEqual(status, 0)
                self.assertNotIn(ESC, written)  # nothing drawn, no mode switched
                self.assertEqual(after, before)
                check(written.replace(b"\r\n", b"\n").decode())

    def test_help_and_version_to_a_full_device_end_with_status_1(self):
        for word in ("--help", "--version"):
            with self.subTest(word=word), open("/dev/full", "wb") as full:
                result = subprocess.run([self.program, word], stdin=subprocess.DEVNULL,
                                        stdout=full, stderr=subprocess.PIPE, env=self.env,
                                        timeout=RUN_TIMEOUT, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"")

    def test_help_and_version_with_standard_output_closed_end_with_status_1(self):
        # tavlo --version >&-: the text has nowhere to go.
        for word in ("--help", "--version"):
            with self.subTest(word=word):
                result = subprocess.run([self.program, word], stdin=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=self.env,
                                        preexec_fn=lambda: os.close(1),
                                        timeout=RUN_TIMEOUT, check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"")

    def test_every_other_command_line_plays(self):
        tails = (
            [], ["--helpme"], ["help"], ["-h"], ["--HELP"], ["--Version"], ["--help", "x"],
            ["--version", "--help"], [" --help"], ["--help "], ["nosound", "x"], ["NOSOUND"],
            [" "], ["", ""],
        )
        for args in tails:
            with self.subTest(args=args):
                result = self.run_piped(args, "pipe")
                self.assertEqual(result.returncode, 0)
                self.assertIn(TITLE, result.stdout)
                self.assertNotIn(b"Usage:", result.stdout)

    def test_a_terminal_that_cannot_move_the_cursor_gets_one_line_and_status_1(self):
        self.with_term("dumb")
        status, written, before, after = self.run_on_terminal([])
        self.assertEqual(status, 1)
        self.assertEqual(written, b"tavlo: this terminal (TERM=dumb) cannot move the cursor; "
                                  b"play in one that can\r\n")
        self.assertEqual(after, before)
        with self.subTest("the screen in a pipe"):
            result = self.run_piped([], "pipe")
            self.assertEqual(result.returncode, 0)
            self.assertIn(TITLE, result.stdout)


if __name__ == "__main__":
    unittest.main()
