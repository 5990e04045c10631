#!/usr/bin/python3
"""tavlo in stream mode: key bytes from a file on standard input, standard
output captured and replayed through a terminal emulator (pyte, 80 x 25).

The replay goes byte by byte, so besides the final screen it sees every pad
label the game drew, in order, with its place and colours.

Usage: TAVLO=path/to/tavlo stream_test.py [StreamTest.test_name ...]
"""

import os
import subprocess
import sys
import tempfile
import unittest

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavlo_e2e as e2e  # noqa: E402
from tavlo_e2e import BLACK, LIGHT_GREY, WHITE, status_line  # noqa: E402

RUN_TIMEOUT = 120.0

# pyte's names of the 8 standard colours, in ANSI order.
PYTE_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


def run_game(program, keys, args=(), colour_mode="truecolor", alsa_config=None):
    """Runs the game with `keys` as its standard input; returns (status, output).
    `alsa_config`, if given, is the ALSA configuration in place of the tests'
    discarding one."""
    env = dict(os.environ)
    for name, value in e2e.game_environment(colour_mode).items():
        if value:
            env[name] = value
        else:
            env.pop(name, None)
    if alsa_config:
        env["ALSA_CONFIG_PATH"] = alsa_config
    with tempfile.TemporaryFile() as stdin:
        stdin.write(keys)
        stdin.seek(0)
        result = subprocess.run([program, *args], stdin=stdin, capture_output=True, env=env,
                                timeout=RUN_TIMEOUT, check=False)
    return result.returncode, result.stdout


class Replay:
    """The game's output fed to an 80 x 25 pyte screen one byte at a time,
    noting the title screen and every pad label the moment it is complete."""

    def __init__(self, output):
        self.screen = pyte.Screen(e2e.COLUMNS, e2e.ROWS)
        stream = pyte.ByteStream(self.screen)
        self.title = None     # the rows of the first complete title screen
        self.labels = []      # (digit, row 2's text, the label's three cells), as shown
        label_on_row2 = False
        for i in range(len(output)):
            stream.feed(output[i:i + 1])
            if self.title is None and self.text(5) == e2e.TITLE_ROWS[5]:
                self.title = [[self.screen.buffer[r][c] for c in range(e2e.COLUMNS)]
                              for r in range(e2e.ROWS)]
            row2 = self.text(2)
            if row2 == "":
                label_on_row2 = False
            elif not label_on_row2:
                label = self.complete_label(row2)
                if label:
                    self.labels.append(label)
                    label_on_row2 = True

    def complete_label(self, row2):
        """(digit, text, cells) once row 2 holds a whole label: the digit, and
        all three cells in a background other than black (the trailing blank
        is only visible by its colour)."""
        digit = row2.strip()
        if len(digit) != 1 or digit not in "1234":
            return None
        first = row2.index(digit) - 1
        cells = [self.screen.buffer[1][c] for c in range(max(first, 0), first + 3)]
        if len(cells) < 3 or any(c.bg in ("black", "default", "000000") for c in cells):
            return None
        return digit, row2, cells

    def text(self, row):
        """Text of a row (from 1) without trailing blanks."""
        line = self.screen.buffer[row - 1]
        return "".join(line[c].data for c in range(e2e.COLUMNS)).rstrip()

    def rows(self):
        return [self.text(r) for r in range(1, e2e.ROWS + 1)]


def colour_shown(value, bold, mode, background=False):
    """The game colour a pyte colour shows; in 16-colour mode pyte keeps no
    brightness, so only the colour's low three bits are known there."""
    if value in PYTE_NAMES:
        number = e2e.ANSI_TO_GAME[PYTE_NAMES.index(value)]
        return number + 8 if bold and not background and number < 8 else number
    if value == "default":
        return None
    rgb = tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
    if mode == "truecolor":
        exact = [n for n, c in e2e.PALETTE.items() if c == rgb]
        return exact[0] if exact else ("not in the palette", rgb)
    return e2e.nearest_game_colour(rgb)


class StreamTest(unittest.TestCase):
    def setUp(self):
        self.program = os.environ.get("TAVLO") or self.fail("TAVLO is not set")
        self.pads = e2e.pad_digits(64)

    def assert_cell_colours(self, cells, fg, bg, mode, where):
        """Each cell shows background bg and, unless blank, foreground fg (a
        blank's foreground cannot be seen, so the game need not set it)."""
        if mode == "16":  # pyte keeps no brightness: 7 and 15 look alike
            fg &= 7
        for i, cell in enumerate(cells):
            shown_bg = colour_shown(cell.bg, False, mode, background=True)
            self.assertEqual(shown_bg, bg, f"background of {where}, cell {i}: {cell}")
            if cell.data == " ":
                continue
            shown_fg = colour_shown(cell.fg, cell.bold, mode)
            if mode == "16" and isinstance(shown_fg, int):
                shown_fg &= 7
            self.assertEqual(shown_fg, fg, f"foreground of {where}, cell {i}: {cell}")

    def assert_run(self, keys, final_rows, cursor, labels, args=(), mode="truecolor"):
        """One run: exit status 0, the final screen and cursor, the title first,
        and every pad label shown, in order, in place and in colour."""
        status, output = run_game(self.program, keys, args, mode)
        self.assertEqual(status, 0, "exit status")
        replay = Replay(output)

        self.assertIsNotNone(replay.title, "the title screen was never complete")
        for row in range(1, e2e.ROWS + 1):
            text = e2e.TITLE_ROWS.get(row, "")
            line = "".join(c.data for c in replay.title[row - 1]).rstrip()
            self.assertEqual(line, text, f"title row {row}")
            self.assert_cell_colours(replay.title[row - 1][:len(text)], LIGHT_GREY, BLACK, mode,
                                     f"title row {row}")

        self.assertEqual("".join(d for d, _, _ in replay.labels), labels, "pad labels shown")
        for digit, row2, cells in replay.labels:
            pad = int(digit)
            self.assertEqual(row2, " " * (3 * pad - 2) + digit, "label's place")
            self.assert_cell_colours(cells, BLACK, pad, mode, f"label {digit}")

        expected = [final_rows.get(r, "").rstrip() for r in range(1, e2e.ROWS + 1)]
        self.assertEqual(replay.rows(), expected, "final screen")
        for row, text in final_rows.items():
            cells = [replay.screen.buffer[row - 1][c] for c in range(len(text))]
            self.assert_cell_colours(cells, WHITE, BLACK, mode, f"final row {row}")
        self.assertEqual((replay.screen.cursor.y + 1, replay.screen.cursor.x + 1), cursor,
                         "cursor (row, column) at the end")
        self.assertFalse(replay.screen.cursor.hidden, "cursor shown at the end")

    def lost_in_round_4_keys(self):
        """Rounds 1 to 3 right, a wrong first key in round 4: score 6."""
        p = self.pads
        keys = "x" + p[:1] + p[:2] + p[:3] + e2e.wrong_pad(p[0])
        labels = p[:1] + p[:1] + p[:2] + p[:2] + p[:3] + p[:3] + p[:4] + e2e.wrong_pad(p[0])
        return keys.encode(), labels

    def test_input_ending_at_play_again_ends_the_game(self):
        # The modes that need no terminal of their own (tmux, GNU screen).
        for mode in ("truecolor", "256", "16", "8"):
            with self.subTest(colour_mode=mode):
                keys, labels = self.lost_in_round_4_keys()
                game_over = {1: status_line(6, 4), 2: "*BLECH*", 3: "Play again?"}
                self.assert_run(keys, game_over, (4, 1), labels, mode=mode)

    def test_nosound_keeps_the_game_and_its_screens(self):
        keys, labels = self.lost_in_round_4_keys()
        game_over = {1: status_line(6, 4), 2: "*BLECH*", 3: "Play again?"}
        self.assert_run(keys, game_over, (4, 1), labels, args=("nosound",))

    def test_nosound_opens_no_sound_device(self):
        # A default device that leaves a file behind once it is opened and fed.
        with tempfile.TemporaryDirectory() as folder:
            opened = os.path.join(folder, "opened.raw")
            config = os.path.join(folder, "asound.conf")
            with open(config, "w", encoding="ascii") as out:
                out.write('pcm.!default { type file slave { pcm { type null } } '
                          f'file "{opened}" format "raw" }}\n')
            for args, opens in (((), True), (("nosound",), False), (("NoSound",), False)):
                with self.subTest(args=args):
                    status, _ = run_game(self.program, b"x", args=args, alsa_config=config)
                    self.assertEqual(status, 0, "exit status")
                    self.assertEqual(os.path.exists(opened), opens, "the sound device opened")
                    if opens:
                        os.remove(opened)

    def test_ways_to_the_end(self):
        p = self.pads
        w = e2e.wrong_pad
        cases = [
            # name, keys, final rows, cursor (row, column), labels shown
            ("input ends in the first turn", "x", {1: status_line(0, 1)}, (2, 1), p[0]),
            ("input ends in the second turn", "\r" + p[0], {1: status_line(1, 2)}, (2, 1),
             p[0] + p[0] + p[:2]),
            ("Esc in the turn ends at once", "\x1b\x1b" + "\x1b[A" + "3",
             {1: status_line(0, 1)}, (2, 1), p[0]),
            ("ignored keys in the turn", "x\x00\x03\r\n\t 059aZ\x7f\x80\xff" + p[0],
             {1: status_line(1, 2)}, (2, 1), p[0] + p[0] + p[:2]),
            ("y replays with the next pads, n ends",
             "x" + w(p[0]) + "q\x1by" + p[1] + w(p[1]) + "n" + "x",
             {1: status_line(1, 2), 2: "*BLECH*", 3: "Play again?"}, (4, 1),
             p[0] + w(p[0]) + p[1] + p[1] + p[1:3] + w(p[1])),
            ("Y and N in upper case", "x" + w(p[0]) + "Y" + w(p[1]) + "N",
             {1: status_line(0, 1), 2: "*BLECH*", 3: "Play again?"}, (4, 1),
             p[0] + w(p[0]) + p[1] + w(p[1])),
        ]
        for name, keys, final_rows, cursor, labels in cases:
            with self.subTest(name):
                self.assert_run(keys.encode("latin-1"), final_rows, cursor, labels)

    def test_input_ending_at_the_title_leaves_the_title(self):
        status, output = run_game(self.program, b"")
        self.assertEqual(status, 0, "exit status")
        replay = Replay(output)
        expected = [e2e.TITLE_ROWS.get(r, "") for r in range(1, e2e.ROWS + 1)]
        self.assertEqual(replay.rows(), expected, "final screen")
        for row, text in e2e.TITLE_ROWS.items():
            cells = [replay.screen.buffer[row - 1][c] for c in range(len(text))]
            self.assert_cell_colours(cells, LIGHT_GREY, BLACK, "truecolor", f"row {row}")
        # Below the last line written, and shown again.
        self.assertEqual((replay.screen.cursor.y + 1, replay.screen.cursor.x + 1), (6, 1))
        self.assertFalse(replay.screen.cursor.hidden, "cursor shown at the end")

    def test_closed_standard_input_is_an_empty_input(self):
        # Closed before the start (as by the shell's <&-): nothing may take its place.
        for closed in ((0,), (0, 1)):
            with self.subTest(closed=closed):
                env = dict(os.environ, **e2e.COLOUR_MODES["truecolor"])
                result = subprocess.run(
                    [self.program, "NOSOUND"], capture_output=True, env=env, timeout=RUN_TIMEOUT,
                    check=False, preexec_fn=lambda: [os.close(fd) for fd in closed])
                self.assertEqual(result.returncode, 0, "exit status")
                if 1 not in closed:
                    self.assertEqual(Replay(result.stdout).text(5), e2e.TITLE_ROWS[5])

    def test_nothing_on_stderr_when_the_sound_libraries_fail(self):
        # Too few descriptors for the sound library's client, which would say
        # so on stderr, at a sound server that does not exist; stderr a pipe.
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, **e2e.COLOUR_MODES["truecolor"], HOME=home,
                       ALSA_CONFIG_PATH=os.path.join(e2e.HERE, "..", "alsa_pulse_unreachable.conf"),
                       PULSE_SERVER="unix:" + os.path.join(home, "no-server"))
            for descriptors in (8, 10):
                with self.subTest(descriptors=descriptors):
                    result = subprocess.run(
                        ["prlimit", f"--nofile={descriptors}", self.program], input=b"x",
                        capture_output=True, env=env, timeout=RUN_TIMEOUT, check=False)
                    self.assertEqual(result.returncode, 0, "exit status")
                    self.assertEqual(result.stderr, b"", "stderr")
                    self.assertEqual(Replay(result.stdout).text(1), status_line(0, 1).rstrip())

    def test_small_limits_change_nothing(self):
        # A small stack (the terminfo reader needs more than the main thread
        # then has), few descriptors, little address space.
        env = dict(os.environ, **e2e.COLOUR_MODES["256"],
                   ALSA_CONFIG_PATH=os.path.join(e2e.HERE, "..", "alsa_discard.conf"))
        for limit in ("--stack=24576", "--stack=32768", "--nofile=4", "--as=10485760"):
            with self.subTest(limit=limit):
                result = subprocess.run(["prlimit", limit, self.program], input=b"x",
                                        capture_output=True, env=env, timeout=RUN_TIMEOUT,
                                        check=False)
                self.assertEqual(result.returncode, 0, "exit status")
                self.assertEqual(result.stderr, b"", "stderr")
                self.assertEqual(Replay(result.stdout).text(1), status_line(0, 1).rstrip())

    def test_tight_address_space_ends_with_the_line_or_plays(self):
        # Limits where the heap runs out at one point or another of the start
        # (the thread start, the first frame) with a small heap pad, and the
        # least the system's loader needs: each ends with the one line and
        # status 1, or plays; the loader may fail first, before the program
        # runs at all. Never an abort, nor status 0 without the title.
        line = b"tavlo: not enough memory to start\n"
        env = dict(os.environ, **e2e.COLOUR_MODES["256"],
                   ALSA_CONFIG_PATH=os.path.join(e2e.HERE, "..", "alsa_discard.conf"))
        pads = ({}, {"MALLOC_TOP_PAD_": "0"}, {"MALLOC_TOP_PAD_": "4096"},
                {"GLIBC_TUNABLES": "glibc.malloc.top_pad=0"})
        for pad in pads:
            for args in ((), ("NOSOUND",)):
                for kb in (7044, 7060, 7088, 7100, 8120, 8128):
                    with self.subTest(pad=pad, args=args, kb=kb):
                        result = subprocess.run(
                            ["prlimit", f"--as={kb * 1024}", self.program, *args], input=b"",
                            capture_output=True, env=dict(env, **pad), timeout=RUN_TIMEOUT,
                            check=False)
                        loader = result.returncode in (127, -11) and not result.stdout
                        said = result.returncode == 1 and result.stderr == line
                        played = (result.returncode == 0 and not result.stderr
                                  and Replay(result.stdout).title is not None)
                        self.assertTrue(loader or said or played,
                                        (result.returncode, result.stderr, result.stdout[-80:]))


if __name__ == "__main__":
    unittest.main()
