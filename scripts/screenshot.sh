#!/usr/bin/env bash
# Makes doc/screenshot.png: four moments of a real game, played in an 80 x 25
# tmux pane and captured with their colours (capture-pane -e), drawn to one
# PNG: the title, a pad during the playback, the player's turn with a pad
# pressed, and the game-over screen (the top rows of each, where the game
# writes).
#
#   scripts/screenshot.sh [OUTPUT.png]      (BUILD_DIR picks the build folder)
#
# It plays by watching the playback and typing the pads back, then misses on
# purpose in the last round. It installs what it needs (tmux, Python's PIL,
# the DejaVu fonts) and builds the game first; it can be run again at any time.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-doc/screenshot.png}
build=${BUILD_DIR:-build}

scripts/install-deps.sh tmux python3-pil fonts-dejavu-core

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target tavlo

# Debian's Python, where python3-pil is installed.
exec /usr/bin/python3 - "$build/tavlo" "$output" <<'PYTHON'
import os
import re
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFont

BINARY, OUTPUT = os.path.abspath(sys.argv[1]), sys.argv[2]
ROWS, COLUMNS = 25, 80
ROUNDS = 4  # the last one is lost on purpose
SOCKET = f"tavlo-shot-{os.getpid()}"
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

# The classic 16-colour text palette, by ANSI colour index.
PALETTE = [
    (0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0),
    (0, 0, 170), (170, 0, 170), (0, 170, 170), (170, 170, 170),
    (85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85),
    (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255),
]
DEFAULT_FG, DEFAULT_BG = 7, 0


def Xterm256(n):
    if n < 16:
        return PALETTE[n]
    if n < 232:
        n -= 16
        level = lambda v: 0 if v == 0 else 55 + 40 * v
        return (level(n // 36), level(n // 6 % 6), level(n % 6))
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold")

    def __init__(self, ch=" ", fg=None, bg=None, bold=False):
        self.ch, self.fg, self.bg, self.bold = ch, fg, bg, bold


class Frame:
    """One captured screen: 25 rows of 80 cells with colours."""

    SGR = re.compile(r"\x1b\[([0-9;:]*)m")

    def __init__(self, text):
        self.rows = [[Cell() for _ in range(COLUMNS)] for _ in range(ROWS)]
        state = {"fg": None, "bg": None, "bold": False, "reverse": False}
        for r, line in enumerate(text.split("\n")[:ROWS]):
            c, i = 0, 0
            while i < len(line):
                m = self.SGR.match(line, i)
                if m:
                    self._Apply(state, m.group(1))
                    i = m.end()
                    continue
                if line[i] == "\x1b":  # anything else tmux might add
                    i += 1
                    continue
                if c < COLUMNS:
                    fg, bg = state["fg"], state["bg"]
                    if state["reverse"]:
                        fg, bg = (bg or PALETTE[DEFAULT_BG]), (fg or PALETTE[DEFAULT_FG])
                    self.rows[r][c] = Cell(line[i], fg, bg, state["bold"])
                c += 1
                i += 1

    @staticmethod
    def _Apply(state, params):
        codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
        i = 0
        while i < len(codes):
            n = codes[i]
            if n == 0:
                state.update(fg=None, bg=None, bold=False, reverse=False)
            elif n == 1:
                state["bold"] = True
            elif n == 22:
                state["bold"] = False
            elif n == 7:
                state["reverse"] = True
            elif n == 27:
                state["reverse"] = False
            elif 30 <= n <= 37:
                state["fg"] = PALETTE[n - 30]
            elif 90 <= n <= 97:
                state["fg"] = PALETTE[n - 90 + 8]
            elif 40 <= n <= 47:
                state["bg"] = PALETTE[n - 40]
            elif 100 <= n <= 107:
                state["bg"] = PALETTE[n - 100 + 8]
            elif n == 39:
                state["fg"] = None
            elif n == 49:
                state["bg"] = None
            elif n in (38, 48) and i + 1 < len(codes):
                key = "fg" if n == 38 else "bg"
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    state[key] = Xterm256(codes[i + 2])
                    i += 2
                elif codes[i + 1] == 2 and i + 4 < len(codes):
                    state[key] = tuple(codes[i + 2:i + 5])
                    i += 4
            i += 1

    def Text(self, row):
        return "".join(cell.ch for cell in self.rows[row]).rstrip()

    def HasStatus(self):
        return self.Text(0).startswith("Score:")

    def Label(self):
        """The digit of the pad shown in row 2, or None: a cell on a colour."""
        for cell in self.rows[1]:
            if cell.bg not in (None, PALETTE[0]) and cell.ch.strip():
                return cell.ch
        return None


class Pane:
    def __init__(self, command):
        self.config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.config.write("set -g status off\nset -g default-size 80x25\n")
        self.config.close()
        self._Tmux("-f", self.config.name, "new-session", "-d", "-s", "shot",
                   "-x", str(COLUMNS), "-y", str(ROWS), command)

    def _Tmux(self, *args):
        return subprocess.run(["tmux", "-L", SOCKET, *args], check=True,
                              capture_output=True, text=True).stdout

    def Capture(self):
        return Frame(self._Tmux("capture-pane", "-p", "-e", "-N", "-t", "shot"))

    def Send(self, key):
        self._Tmux("send-keys", "-t", "shot", "-l", key)

    def Alive(self):
        return subprocess.run(["tmux", "-L", SOCKET, "has-session", "-t", "shot"],
                              capture_output=True).returncode == 0

    def Close(self):
        subprocess.run(["tmux", "-L", SOCKET, "kill-server"], capture_output=True)
        os.unlink(self.config.name)


def WaitFor(pane, what, test, timeout=15.0, seen=None):
    """Polls the pane until test(frame) holds; seen(frame) sees every frame."""
    end = time.monotonic() + timeout
    frame = None
    while time.monotonic() < end:
        frame = pane.Capture()
        if seen:
            seen(frame)
        if test(frame):
            return frame
        time.sleep(0.004)
    rows = "\n".join(frame.Text(r) for r in range(4)) if frame else ""
    raise TimeoutError(f"no {what} on the screen; it shows:\n{rows}")


def WatchPlayback(pane, expected):
    """Reads the pads of one playback off the screen, in order."""
    pads, shown, last = [], [None], [None]

    def Seen(frame):
        # The pad the player pressed last stays up with the status line.
        label = None if frame.HasStatus() else frame.Label()
        if label and label != shown[0]:
            pads.append(label)
            last[0] = frame
        shown[0] = label

    WaitFor(pane, "new round", lambda f: not f.HasStatus(), seen=Seen)
    WaitFor(pane, "player's turn", lambda f: f.HasStatus() and not f.Label(), seen=Seen)
    if len(pads) != expected:
        raise RuntimeError(f"saw {len(pads)} pads of {expected} in the playback: {pads}")
    return pads, last[0]


def Play():
    pane = Pane(f"exec {BINARY} NOSOUND")
    try:
        shots = {}
        shots["title"] = WaitFor(pane, "title", lambda f: "Press a key" in f.Text(4))
        pane.Send("x")
        for round_number in range(1, ROUNDS + 1):
            pads, shots["playback"] = WatchPlayback(pane, round_number)
            last_round = round_number == ROUNDS
            for step, pad in enumerate(pads):
                miss = last_round and step == 2
                key = str(int(pad) % 4 + 1) if miss else pad
                pane.Send(key)
                if miss:
                    shots["over"] = WaitFor(pane, "game over", lambda f: f.Text(1) == "*BLECH*")
                    break
                pressed = WaitFor(pane, f"pad {key}",
                                  lambda f, k=key: f.HasStatus() and f.Label() == k)
                if last_round:
                    shots["turn"] = pressed
                if step + 1 < len(pads):
                    WaitFor(pane, "next step", lambda f: f.HasStatus() and not f.Label())
        pane.Send("n")
        end = time.monotonic() + 10
        while pane.Alive() and time.monotonic() < end:
            time.sleep(0.05)
        return shots
    finally:
        pane.Close()


def Render(shots, path):
    """Draws the top rows of each captured screen, one under the other: the
    game writes only there, and the full 80 columns keep the screen's shape."""
    font = ImageFont.truetype(f"{FONT_DIR}/DejaVuSansMono.ttf", 16)
    bold = ImageFont.truetype(f"{FONT_DIR}/DejaVuSansMono-Bold.ttf", 16)
    caption_font = ImageFont.truetype(f"{FONT_DIR}/DejaVuSans.ttf", 16)
    cw, ch = int(round(font.getlength("M"))), 20
    shown_rows = 6
    screen_w, screen_h = COLUMNS * cw, shown_rows * ch
    margin, caption_h = 14, 26
    order = [("title", "The title screen"),
             ("playback", "Playback: each pad of the sequence lights up and sounds"),
             ("turn", "Your turn: repeat the sequence with the keys 1 to 4"),
             ("over", "A wrong pad ends the game")]
    width = screen_w + 2 * margin
    height = len(order) * (caption_h + screen_h + margin) + margin
    image = Image.new("RGB", (width, height), (40, 40, 46))
    draw = ImageDraw.Draw(image)
    edge = (90, 90, 100)
    for index, (key, caption) in enumerate(order):
        x0 = margin
        y0 = margin + index * (caption_h + screen_h + margin)
        draw.text((x0, y0 + 2), caption, font=caption_font, fill=(220, 220, 220))
        y0 += caption_h
        for r, row in enumerate(shots[key].rows[:shown_rows]):
            for c, cell in enumerate(row):
                x, y = x0 + c * cw, y0 + r * ch
                draw.rectangle([x, y, x + cw - 1, y + ch - 1], fill=cell.bg or PALETTE[DEFAULT_BG])
                if cell.ch.strip():
                    draw.text((x, y + 1), cell.ch, font=bold if cell.bold else font,
                              fill=cell.fg or PALETTE[DEFAULT_FG])
        # Solid top and sides; a dashed bottom edge where the screen goes on.
        x1, y1 = x0 + screen_w, y0 + screen_h
        draw.line([(x0 - 1, y1), (x0 - 1, y0 - 1), (x1, y0 - 1), (x1, y1)], fill=edge)
        for x in range(x0 - 1, x1 + 1, 8):
            draw.line([(x, y1), (min(x + 3, x1), y1)], fill=edge)
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    image.save(path, optimize=True)


for attempt in range(1, 4):
    try:
        shots = Play()
        break
    except (TimeoutError, RuntimeError) as error:
        print(f"attempt {attempt}: {error}", file=sys.stderr)
else:
    sys.exit("could not play a game to capture")
Render(shots, OUTPUT)
print(f"wrote {OUTPUT}")
PYTHON
