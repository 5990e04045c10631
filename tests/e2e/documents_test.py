#!/usr/bin/python3
"""What the players' documents claim, tried on the real program: the exit
statuses of doc/playing.md's examples (each status the manual lists), the keys
both documents say begin the game at the title, and the colour rule, which
both documents give in the same order and whose example the program follows.

Usage: TAVLO=path/to/tavlo documents_test.py
"""

import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavlo_e2e as e2e  # noqa: E402

DOC = os.path.join(e2e.HERE, "..", "..", "doc")
RUN_TIMEOUT = 60.0
# The documents' key names as tmux presses them.
TMUX_KEYS = {"q": "q", "Ctrl+C": "C-c", "Esc": "Escape"}
# What marks each step of the colour rule, by the first of these an item names.
COLOUR_STEPS = {"exact": r"24-bit colour|RGB", "none": r"without colours",
                "colorterm": r"COLORTERM", "count": r"256"}


def read_doc(name):
    with open(os.path.join(DOC, name), encoding="utf-8") as f:
        return f.read()


def status_examples(markdown):
    """(command, status) of every line of a code block that ends in a
    comment beginning "status N"."""
    examples = []
    in_block = False
    for line in markdown.splitlines():
        if line.startswith("```"):
            in_block = not in_block
        elif in_block and (found := re.match(r"(.*?)\s+# status (\d+)", line)):
            examples.append((found.group(1), int(found.group(2))))
    return examples


def manual_section(source, name):
    """The lines of a section of the mdoc source, its heading left out."""
    section = source.split("\n.Sh " + name + "\n", 1)[1]
    return section.split("\n.Sh ", 1)[0]


def plain(roff):
    """The words of mdoc source without its macro names."""
    words = []
    for line in roff.splitlines():
        words.extend(line.split()[1:] if line.startswith(".") else line.split())
    return " ".join(words).replace('"', "")


def named_words(text, words):
    return {word for word in words if re.search(rf"(^|\W){re.escape(word)}(\W|$)", text)}


def colour_steps(items):
    """For each item of a colour list, the step its first mark names."""
    steps = []
    for item in items:
        marks = [(found.start(), step) for step, pattern in COLOUR_STEPS.items()
                 if (found := re.search(pattern, item))]
        if marks:
            steps.append(min(marks)[1])
    return steps


def playing_colour_items(markdown):
    """The list under "Colours look wrong", one text per item."""
    after = markdown.split("**Colours look wrong.**", 1)[1].split("\n\n")[1]
    return ["- " + item for item in after.split("\n- ") if item.strip("- ")]


def manual_colour_items(source):
    listed = manual_section(source, "COLOURS").split(".Bl -enum", 1)[1].split("\n.El", 1)[0]
    return [plain(item) for item in listed.split("\n.It")[1:]]


def run_shell_on_terminal(command, env):
    """Runs `command` in sh with all of stdin, stdout and stderr on a new
    pseudo-terminal; returns its status and what it wrote."""
    master, slave = pty.openpty()
    process = subprocess.Popen(["/bin/sh", "-c", command], stdin=slave, stdout=slave,
                               stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    written = b""
    deadline = time.monotonic() + RUN_TIMEOUT
    try:
        while time.monotonic() < deadline:
            if not select.select([master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the last writer is gone
                break
            if not chunk:
                break
            written += chunk
        return process.wait(timeout=RUN_TIMEOUT), written
    finally:
        if process.poll() is None:
            process.kill()
        os.close(master)


class DocumentsTest(unittest.TestCase):
    def setUp(self):
        self.program = os.path.abspath(os.environ["TAVLO"])
        self.playing = read_doc("playing.md")
        self.manual = read_doc("tavlo.6.in")

    def test_the_examples_end_with_the_statuses_they_say(self):
        examples = status_examples(self.playing)
        listed = {int(status) for status in
                  re.findall(r"^\.It (\d+)$", manual_section(self.manual, "EXIT STATUS"), re.M)}
        self.assertTrue(listed)
        self.assertEqual({status for _, status in examples}, listed,
                         "an example for every status the manual lists")
        with tempfile.TemporaryDirectory() as folder:
            # The examples run as written: "tavlo" is the program under test.
            os.symlink(self.program, os.path.join(folder, "tavlo"))
            env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"],
                       TERM="xterm-256color",
                       ALSA_CONFIG_PATH=os.path.join(e2e.HERE, "..", "alsa_discard.conf"))
            for command, status in examples:
                with self.subTest(command=command):
                    got, written = run_shell_on_terminal(command, env)
                    self.assertEqual(got, status, written)

    def test_the_keys_said_to_begin_the_game_begin_it(self):
        row = next(line for line in self.playing.splitlines()
                   if line.startswith("| Title screen |"))
        keys = re.split(r", | and ", re.search(r"\((.*) too\)", row).group(1))
        self.assertEqual(set(keys) - set(TMUX_KEYS), set(), "keys this test can press")
        item = manual_section(self.manual, "KEYS").split(".It any key\n", 1)[1].split("\n.It", 1)[0]
        self.assertEqual(named_words(plain(item), keys), set(keys), "the manual names them too")
        for key in keys:
            with self.subTest(key=key), e2e.TmuxGame(self.program, ["NOSOUND"]) as game:
                game.wait_for_row(5, e2e.TITLE_ROWS[5])
                game.press(TMUX_KEYS[key])
                game.wait_for_row(1, e2e.status_line(0, 1))  # round 1's turn
                game.press("Escape")
                self.assertEqual(game.wait_for_end(), 0)

    def test_the_colour_rule_is_told_in_its_order(self):
        playing_items = playing_colour_items(self.playing)
        order = colour_steps(manual_colour_items(self.manual))
        self.assertEqual(order, ["exact", "none", "colorterm", "count"])
        self.assertEqual(colour_steps(playing_items), order)
        # The example of the step before COLORTERM: its terminal and COLORTERM.
        example = next(item for item in playing_items if re.search(COLOUR_STEPS["none"], item))
        quoted = re.findall(r"`([^`]*)`", example)
        env = dict(os.environ, TERM=quoted[0],
                   **dict(word.split("=", 1) for word in quoted if "=" in word))
        self.assertEqual((env["TERM"], env["COLORTERM"]), ("vt100", "truecolor"))
        result = subprocess.run([self.program, "NOSOUND"], input=b"x", capture_output=True,
                                env=env, timeout=RUN_TIMEOUT, check=False)
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(b"38;2;", result.stdout, "no 24-bit colour")
        self.assertRegex(result.stdout, rb"\x1b\[(?:[0-9]*;)*7(?:;[0-9]*)*m", "reverse video")


if __name__ == "__main__":
    unittest.main()
