"""Shared helpers for the end-to-end tests of tavlo and the game's benchmarks.

The game is driven as a player would drive it: in a real terminal (a private
tmux server) or in stream mode (key bytes on standard input). Its clock of the
time of day is frozen with the faketime preload library, preloaded into the
game alone, so the pads it draws are known in advance; they are worked out
here from the generator's rules.
"""

import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import time

ROWS = 25
COLUMNS = 80

# The time of day the game sees. 08:15:00 starts with the pads 3 2 1 3 2 4,
# which shows every pad in the first rounds.
FROZEN_TIME = "2026-01-05 08:15:00"
FROZEN_SECONDS = 8 * 3600 + 15 * 60

TITLE_ROWS = {
    1: "TAVLO thingie... quick game I threw together one night.",
    2: "By Brisvane",
    5: "Press a key to begin...",
}

# The game's palette: number -> (red, green, blue).
PALETTE = {
    0: (0, 0, 0), 1: (0, 0, 170), 2: (0, 170, 0), 3: (0, 170, 170),
    4: (170, 0, 0), 5: (170, 0, 170), 6: (170, 85, 0), 7: (170, 170, 170),
    8: (85, 85, 85), 9: (85, 85, 255), 10: (85, 255, 85), 11: (85, 255, 255),
    12: (255, 85, 85), 13: (255, 85, 255), 14: (255, 255, 85), 15: (255, 255, 255),
}
BLACK, LIGHT_GREY, WHITE = 0, 7, 15

# The 16 standard terminal colours (ANSI order) as game colour numbers:
# ANSI 1 is red and ANSI 4 is blue, the other way round from the game.
ANSI_TO_GAME = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]

# One tick of the tone player in milliseconds.
TICK_MS = 1.7164

# Environments of the colour modes the game knows, by the mode the game
# should choose; an empty value unsets the variable, a missing TERM keeps
# the one of the terminal the game runs in (tmux's, or GNU screen's).
COLOUR_MODES = {
    "truecolor": {"COLORTERM": "truecolor", "TERM": "xterm-256color"},
    "256": {"COLORTERM": "", "TERM": "xterm-256color"},
    # Found by name where the entry is not installed, and by its entry where it is.
    "16": {"COLORTERM": "", "TERM": "xterm-16color"},
    "8": {"COLORTERM": "", "TERM": "linux"},
    "none": {"COLORTERM": "truecolor", "TERM": "vt100"},
    # tmux's own TERM (a screen or tmux name) with TMUX set.
    "tmux truecolor": {"COLORTERM": "truecolor"},
    # Inside GNU screen: its TERM and STY, with and without an inherited COLORTERM.
    "screen truecolor": {"COLORTERM": "truecolor"},
    "screen": {"COLORTERM": ""},
}


# --- The pads the game will draw -------------------------------------------

def time_of_day_value(seconds_since_midnight, hundredths=0):
    """TimeOfDay: whole hundredths since midnight / 100, as a float32."""
    value = (seconds_since_midnight * 100 + hundredths) / 100
    return struct.unpack("<f", struct.pack("<f", value))[0]


def seeded_state(x, state=0x050000):
    """SeedRandom: bits 32..47 XOR 48..63 of the double go to bits 8..23."""
    bits = struct.unpack("<Q", struct.pack("<d", x))[0]
    mixed = ((bits >> 32) & 0xFFFF) ^ ((bits >> 48) & 0xFFFF)
    return (state & 0xFF) | (mixed << 8)


def pad_digits(count, seconds=FROZEN_SECONDS):
    """The first `count` pads of the run, one digit each, as the game draws them."""
    state = seeded_state(time_of_day_value(seconds))
    digits = []
    for _ in range(count):
        state = (state * 0xFD43FD + 0xC39EC3) % (1 << 24)
        # floor(r * 4) + 1 with r = state / 2^24: the top two bits plus one.
        digits.append(str((state >> 22) + 1))
    return "".join(digits)


def number_text(value):
    """The number text of the screen: sign (blank or -), digits, one blank."""
    return ("-" if value < 0 else " ") + str(abs(value)) + " "


def status_line(score, length):
    return "Score:" + number_text(score) + "  Sequence:" + number_text(length)


def wrong_pad(right):
    """A pad digit that is not `right`."""
    return "1" if right != "1" else "2"


# --- Running the game --------------------------------------------------------

def faketime_library():
    """Path of Debian's faketime preload library (package libfaketime)."""
    listing = subprocess.run(["dpkg", "-L", "libfaketime"], capture_output=True,
                             text=True, check=False).stdout
    for line in listing.splitlines():
        if line.endswith("/libfaketime.so.1"):
            return line
    raise RuntimeError("libfaketime.so.1 not found: install the libfaketime package")


def game_environment(colour_mode="truecolor", frozen_time=FROZEN_TIME, discard_sound=True):
    """Variables for the game alone: the frozen wall clock, the colour mode and,
    unless `discard_sound` is false, an ALSA default device of the tests' own
    that discards the sound. The benchmarks keep the device they are given.

    The monotonic clock stays real, so the tone player keeps its pace.
    """
    env = {
        "LD_PRELOAD": faketime_library(),
        "FAKETIME": frozen_time,
        "FAKETIME_DONT_FAKE_MONOTONIC": "1",
        "TZ": "UTC",
    }
    if discard_sound:
        env["ALSA_CONFIG_PATH"] = os.path.join(HERE, "..", "alsa_discard.conf")
    env.update(COLOUR_MODES[colour_mode])
    return env


def env_command(env, program, args=()):
    """`env` command line that sets (or, when empty, unsets) `env` for the program."""
    # The unsets go first: env takes every word with '=' after its options
    # for an assignment, "--unset=NAME" included.
    unset = [f"--unset={name}" for name, value in env.items() if value == ""]
    assign = [f"{name}={value}" for name, value in env.items() if value != ""]
    return ["env", *unset, *assign, program, *args]


def wait_until(predicate, timeout, what, interval=0.02):
    """Polls `predicate` until it returns a true value; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# --- Reading the screen ------------------------------------------------------

class Cell:
    __slots__ = ("char", "fg", "bg", "bold", "blink", "reverse")

    def __init__(self, char=" ", fg=None, bg=None, bold=False, blink=False, reverse=False):
        self.char, self.fg, self.bg, self.bold, self.blink = char, fg, bg, bold, blink
        self.reverse = reverse

    def __repr__(self):
        return (f"Cell({self.char!r}, fg={self.fg}, bg={self.bg}, bold={self.bold}, "
                f"blink={self.blink}, reverse={self.reverse})")


def xterm_256_rgb(index):
    """RGB of the xterm 256-colour palette for indexes 16..255."""
    if index >= 232:
        level = 8 + 10 * (index - 232)
        return (level, level, level)
    index -= 16
    levels = [0, 95, 135, 175, 215, 255]
    return (levels[index // 36], levels[(index // 6) % 6], levels[index % 6])


def nearest_game_colour(rgb):
    return min(PALETTE, key=lambda n: sum((a - b) ** 2 for a, b in zip(PALETTE[n], rgb)))


def game_colour(colour, bold=False):
    """The game colour a parsed terminal colour shows, or None for the default.

    Colours are ("ansi", 0..15), ("index", 0..255) or ("rgb", r, g, b).
    """
    if colour is None:
        return None
    kind = colour[0]
    if kind == "ansi" or (kind == "index" and colour[1] < 16):
        number = colour[1]
        if bold and number < 8:
            number += 8
        return ANSI_TO_GAME[number]
    if kind == "index":
        return nearest_game_colour(xterm_256_rgb(colour[1]))
    return nearest_game_colour(colour[1:])


def _apply_sgr(params, state):
    """Applies one SGR parameter list to `state` (a dict of the pen)."""
    values = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            state.update(fg=None, bg=None, bold=False, blink=False, reverse=False)
        elif v == 7:
            state["reverse"] = True
        elif v == 27:
            state["reverse"] = False
        elif v == 1:
            state["bold"] = True
        elif v == 22:
            state["bold"] = False
        elif v in (5, 6):
            state["blink"] = True
        elif v == 25:
            state["blink"] = False
        elif 30 <= v <= 37:
            state["fg"] = ("ansi", v - 30)
        elif 90 <= v <= 97:
            state["fg"] = ("ansi", v - 90 + 8)
        elif 40 <= v <= 47:
            state["bg"] = ("ansi", v - 40)
        elif 100 <= v <= 107:
            state["bg"] = ("ansi", v - 100 + 8)
        elif v == 39:
            state["fg"] = None
        elif v == 49:
            state["bg"] = None
        elif v in (38, 48) and i + 1 < len(values):
            which = "fg" if v == 38 else "bg"
            if values[i + 1] == 5 and i + 2 < len(values):
                state[which] = ("index", values[i + 2])
                i += 2
            elif values[i + 1] == 2 and i + 4 < len(values):
                state[which] = ("rgb", *values[i + 2:i + 5])
                i += 4
        i += 1


def parse_capture(text, rows=ROWS, columns=COLUMNS):
    """Turns `tmux capture-pane -p -e` output into rows x columns cells.

    The pen carries over from one line to the next, as tmux writes it; cells
    that tmux left out (trailing blanks) are blanks of unknown colour.
    """
    grid = [[Cell() for _ in range(columns)] for _ in range(rows)]
    state = {"fg": None, "bg": None, "bold": False, "blink": False, "reverse": False}
    for row, line in enumerate(text.split("\n")[:rows]):
        column = 0
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b" and i + 1 < len(line) and line[i + 1] == "[":
                j = i + 2
                while j < len(line) and not ("@" <= line[j] <= "~"):
                    j += 1
                if j < len(line) and line[j] == "m":
                    _apply_sgr(line[i + 2:j], state)
                i = j + 1
                continue
            if ch == "\x1b":  # another escape (e.g. OSC): skip to its end
                end = line.find("\x1b\\", i + 1)
                i = len(line) if end < 0 else end + 2
                continue
            if column < columns:
                grid[row][column] = Cell(ch, state["fg"], state["bg"], state["bold"],
                                         state["blink"], state["reverse"])
            column += 1
            i += 1
    return grid


def row_text(grid, row):
    """Text of a row (numbered from 1), all columns."""
    return "".join(cell.char for cell in grid[row - 1])


# --- A private tmux server with the game in its one pane ---------------------

HERE = os.path.dirname(os.path.abspath(__file__))
PANE_WRAPPER = os.path.join(HERE, "pane_wrapper.sh")


class TmuxGame:
    """The game in an 80 x 25 tmux pane on a private server.

    The pane runs pane_wrapper.sh, which records `stty -g` before and after
    the game and its exit status into a scratch folder, and then keeps the
    pane open without writing to it, so the final screen and cursor can be read.
    """

    _counter = 0

    def __init__(self, program, args=(), colour_mode="truecolor"):
        TmuxGame._counter += 1
        self.socket = f"tavlo-e2e-{os.getpid()}-{TmuxGame._counter}"
        self.folder = tempfile.mkdtemp(prefix="tavlo-e2e-")
        self.command = env_command(game_environment(colour_mode), program, args)
        self.target = "game"
        # The screen modes run the game in a GNU screen session inside the
        # pane, with a socket folder and a configuration of its own.
        self.screen_folder = None
        if colour_mode.startswith("screen"):
            self.screen_folder = tempfile.mkdtemp(prefix="tavlo-e2e-screen-")
            self.screen_command = ["screen", "-S", self.socket, "-c", "/dev/null"]

    def pane_command(self):
        command = ["/bin/sh", PANE_WRAPPER, self.folder, *self.command]
        if self.screen_folder is None:
            return shlex.join(command)
        # The outer COLORTERM is the desktop's: screen inherits it.
        return shlex.join(["env", f"SCREENDIR={self.screen_folder}", "COLORTERM=truecolor",
                           *self.screen_command, "-q", *command])

    def tmux(self, *args, check=True):
        # The server's socket is in the scratch folder, so that it goes with it.
        socket = os.path.join(self.folder, "tmux")
        result = subprocess.run(["tmux", "-S", socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True, timeout=30, check=False)
        if check and result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def start(self):
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS),
                  "-s", self.target, self.pane_command())
        # Keep the pane at 80 x 25 whatever size tmux would pick for it.
        self.tmux("set-option", "-t", self.target, "status", "off")
        self.tmux("resize-window", "-t", self.target, "-x", str(COLUMNS), "-y", str(ROWS),
                  check=False)
        return self

    def stop(self):
        if self.screen_folder is not None:
            # A hung-up screen session would detach and live on.
            subprocess.run([*self.screen_command, "-X", "quit"], capture_output=True, timeout=30,
                           env={**os.environ, "SCREENDIR": self.screen_folder}, check=False)
            shutil.rmtree(self.screen_folder, ignore_errors=True)
        self.tmux("kill-server", check=False)
        for name in ("stty_before", "stty_after", "status", "status.tmp", "tmux"):
            try:
                os.remove(os.path.join(self.folder, name))
            except FileNotFoundError:
                pass
        os.rmdir(self.folder)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # Input.
    def type_text(self, text):
        """Types `text` as literal characters."""
        self.tmux("send-keys", "-t", self.target, "-l", text)

    def press(self, *keys):
        """Presses keys by tmux name (Up, F1, Escape, C-c, ...)."""
        self.tmux("send-keys", "-t", self.target, *keys)

    # Output.
    def screen(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", self.target))

    def cursor(self):
        """(shown, row, column) of the pane's cursor, row and column from 1."""
        flag, x, y = self.tmux("display-message", "-p", "-t", self.target,
                               "#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return flag == "1", int(y) + 1, int(x) + 1

    def wait_for_screen(self, predicate, what, timeout=30.0):
        """Polls the screen until predicate(grid) holds; returns that grid."""
        def matching_grid():
            grid = self.screen()
            return grid if predicate(grid) else None
        return wait_until(matching_grid, timeout, what)

    def wait_for_row(self, row, text, timeout=30.0):
        """Waits until row `row` shows exactly `text` (then blanks to the edge)."""
        expected = text.ljust(COLUMNS)
        return self.wait_for_screen(lambda g: row_text(g, row) == expected,
                                    f"row {row} to read {text!r}", timeout)

    def exit_status(self):
        """The game's exit status once it has ended, else None."""
        try:
            with open(os.path.join(self.folder, "status"), encoding="ascii") as f:
                return int(f.read().strip())
        except FileNotFoundError:
            return None

    def wait_for_end(self, timeout=30.0):
        def ended():
            status = self.exit_status()
            return None if status is None else (status,)  # status 0 is an end too
        return wait_until(ended, timeout, "the game to end")[0]

    def stty_settings(self):
        def read(name):
            with open(os.path.join(self.folder, name), encoding="ascii") as f:
                return f.read().strip()
        return read("stty_before"), read("stty_after")
