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
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFont

# The end-to-end tests' reader of `capture-pane -p -e` output.
sys.path.insert(0, os.path.abspath("tests/e2e"))
from tavlo_e2e import COLUMNS, ROWS, parse_capture, xterm_256_rgb  # noqa: E402

BINARY, OUTPUT = os.path.abspath(sys.argv[1]), sys.argv[2]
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


def Rgb(colour):
    """RGB of a colour as the e2e capture parser gives it, or None for the default."""
    if colour is None:
        return None
    kind = colour[0]
    if kind in ("ansi", "index") and colour[1] < 16:
        return PALETTE[colour[1]]
    if kind == "index":
        return xterm_256_rgb(colour[1])
    return tuple(colour[1:])


class Frame:
    """One captured screen: 25 rows of 80 cells with colours."""

    def __init__(self, text):
        self.rows = parse_capture(text, ROWS, COLUMNS)

    def Text(self, row):
        return "".join(cell.char for cell in self.rows[row]).rstrip()

    def HasStatus(self):
        return self.Text(0).startswith("Score:")

    def Label(self):
        """The digit of the pad shown in row 2, or None: a cell on a colour."""
        for cell in self.rows[1]:
            if Rgb(cell.bg) not in (None, PALETTE[0]) and cell.char.strip():
                return cell.char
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
                draw.rectangle([x, y, x + cw - 1, y + ch - 1], fill=Rgb(cell.bg) or PALETTE[DEFAULT_BG])
                if cell.char.strip():
                    draw.text((x, y + 1), cell.char, font=bold if cell.bold else font,
                              fill=Rgb(cell.fg) or PALETTE[DEFAULT_FG])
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
