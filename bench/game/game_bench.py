#!/usr/bin/python3
"""Figures of the whole game, run by hand (not a test; it asserts nothing):

  pacing    a whole run in stream mode with known keys, every status line's
            arrival against the time the foreground rule predicts for it
  pipe      processor time against wall time of a run fed by a pipe whose
            writer has closed, as `printf keys | tavlo` leaves it
  cpu       processor time of the game at the title, in the turn, at
            "Play again?" and during playback, in a pseudo-terminal
  memory    peak resident size (VmHWM) of a game of several rounds
  startup   time from start to the title screen arriving on the terminal
  long      a long game in a pseudo-terminal (101 rounds, about 44 minutes;
            long=N for N rounds; long-nosound in silence), its processor time
            per round, to show whether the cost of a second of play grows
            with the sequence (not run by default)

Usage: game_bench.py path/to/tavlo [pacing|pipe|cpu|startup|long[-nosound][=N] ...]
       (pacing, pipe, cpu and startup by default)
With sound going somewhere real: scripts/with-null-sink.sh game_bench.py path/to/tavlo cpu
The game sees the frozen time of day of the end-to-end tests, so its pads are known.
"""

import collections
import contextlib
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import tavlo_e2e as e2e  # noqa: E402

TICK_MS = e2e.TICK_MS
NOTE = [(64, True), (9, False)]  # tone part, silent gap (sixteenth notes, tempo 120)
REST = [(75, True)]


# --- What the foreground rule predicts ------------------------------------------

class ToneModel:
    """The tone player's queue, counters and clock step, in whole ticks. Time
    passes only while a call waits: the game does nothing else that takes time
    when every key is already there (stream mode)."""

    def __init__(self):
        self.now = 0
        self.queue = collections.deque()
        self.waiting_notes = 0
        self.ticks_left = 0
        self.running = False

    def step(self):
        if self.ticks_left > 0:
            self.ticks_left -= 1
            if self.ticks_left > 0:
                return
        if not self.queue:
            self.running, self.waiting_notes, self.ticks_left = False, 0, 0
            return
        ticks, counted = self.queue.popleft()
        self.waiting_notes -= counted
        self.ticks_left = ticks

    def play(self, segments):
        for ticks, counted in segments:
            self.queue.append((ticks, counted))
            self.waiting_notes += counted
        if any(counted for _, counted in segments) and not self.running:
            self.running = True  # its first step comes one tick from now
        while not (self.waiting_notes <= 1 and self.ticks_left <= 1):
            self.now += 1
            if self.running:
                self.step()


def predict_status_lines(keys, pads, nosound=False):
    """Ticks (from the first rest) at which the game draws each status line
    and each game-over screen, for stream input `keys`; and the tick of the end."""
    model = ToneModel()
    note = REST if nosound else NOTE
    keys = iter(keys)
    pads = iter(pads)
    events = []

    def key():
        return next(keys, None)  # None: the input has ended

    if key() is None:
        return events, model.now
    while True:  # one game
        score, sequence = 0, ""
        model.play([])  # "l16"
        lost = False
        while not lost:  # one round
            sequence += next(pads)
            for _ in range(3):
                model.play(REST)
            for pad in sequence:
                model.play(REST)
                model.play(note)
            for want in sequence:
                events.append((model.now, f"status {score} {len(sequence)}"))
                pressed = key()
                while pressed is not None and pressed not in "1234\x1b":
                    pressed = key()
                if pressed in (None, "\x1b"):
                    return events, model.now
                model.play(note)
                model.play(REST)
                if pressed != want:
                    lost = True
                    break
                score += 1
        events.append((model.now, "game over"))
        answer = key()
        while answer is not None and answer.upper() not in "YN":
            answer = key()
        if answer is None or answer.upper() == "N":
            return events, model.now


def pacing(program, rounds=6, nosound=False):
    """A whole run in stream mode: x, `rounds` rounds right, one wrong key, n."""
    pads = e2e.pad_digits(rounds + 1)
    keys = "x" + "".join(pads[:n] for n in range(1, rounds + 1)) + e2e.wrong_pad(pads[0]) + "n"
    events, end_tick = predict_status_lines(keys, pads, nosound)

    env = dict(os.environ)
    env.update({k: v for k, v in e2e.game_environment(discard_sound=False).items() if v})
    args = [program] + (["NOSOUND"] if nosound else [])
    arrivals = []  # (time, bytes) of every read of the game's output
    with tempfile.TemporaryFile() as stdin:
        stdin.write(keys.encode())
        stdin.seek(0)
        read_end, write_end = os.pipe()
        started = time.perf_counter()
        process = subprocess.Popen(args, stdin=stdin, stdout=write_end, env=env)
        os.close(write_end)
        while True:
            chunk = os.read(read_end, 65536)
            now = time.perf_counter()
            if not chunk:
                break
            arrivals.append((now, chunk))
        process.wait()
        ended = time.perf_counter()
        os.close(read_end)

    # Each status line and game-over screen is written with "Score:" in it.
    measured = []
    for when, chunk in arrivals:
        measured += [when] * chunk.count(b"Score:")
    t0 = arrivals[0][0]
    label = "NOSOUND" if nosound else "sound on"
    print(f"pacing ({label}, stream mode, {rounds} rounds right then lost, exit {process.returncode}):")
    if len(measured) != len(events):
        print(f"  status lines: {len(measured)} seen, {len(events)} predicted: cannot compare")
        return
    errors = [(m - t0) * 1000 - tick * TICK_MS for m, (tick, _) in zip(measured, events)]
    first_tick = events[0][0]
    print(f"  first round, first rest to the turn: predicted {first_tick} ticks = "
          f"{first_tick * TICK_MS:.1f} ms, measured {(measured[0] - t0) * 1000:.1f} ms "
          f"(error {errors[0]:+.2f} ms)")
    last_tick = events[-1][0]
    print(f"  first rest to the game-over screen: predicted {last_tick * TICK_MS:.1f} ms, "
          f"measured {(measured[-1] - t0) * 1000:.1f} ms (error {errors[-1]:+.2f} ms)")
    print(f"  all {len(errors)} status lines: error mean {statistics.mean(errors):+.2f} ms, "
          f"max |error| {max(abs(e) for e in errors):.2f} ms (goal within 5 ms)")
    print(f"  process wall time {(ended - started) * 1000:.1f} ms against "
          f"{end_tick * TICK_MS:.1f} ms predicted from the first rest "
          f"(start-up before it, {(t0 - started) * 1000:.1f} ms to the first output)")


def piped(program, rounds=4, nosound=False):
    """The keys of `rounds` rounds right, one wrong key and n, written to a
    pipe whose writer then closes."""
    pads = e2e.pad_digits(rounds + 1)
    keys = "x" + "".join(pads[:n] for n in range(1, rounds + 1)) + e2e.wrong_pad(pads[0]) + "n"
    env = dict(os.environ)
    env.update({k: v for k, v in e2e.game_environment(discard_sound=False).items() if v})
    args = [program] + (["NOSOUND"] if nosound else [])
    read_end, write_end = os.pipe()
    os.write(write_end, keys.encode())
    os.close(write_end)
    started = time.perf_counter()
    process = subprocess.Popen(args, stdin=read_end, stdout=subprocess.DEVNULL, env=env)
    os.close(read_end)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - started
    cpu = usage.ru_utime + usage.ru_stime
    label = "NOSOUND" if nosound else "sound on"
    print(f"pipe ({label}, {rounds} rounds right then lost, from a pipe whose writer has closed, "
          f"exit {process.returncode}): processor time {cpu:.3f} s in {wall:.2f} s of wall time, "
          f"{100 * cpu / wall:.2f}% of a core")


# --- The game in a pseudo-terminal ----------------------------------------------

class PtyGame:
    """The game in an 80 x 25 pseudo-terminal, its output kept in a pyte screen."""

    def __init__(self, program, env, args=()):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", e2e.ROWS, e2e.COLUMNS, 0, 0))
                os.execve(program, [program, *args], env)
            finally:
                os._exit(127)
        self.screen = pyte.Screen(e2e.COLUMNS, e2e.ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read_output, daemon=True)
        self.reader.start()

    def read_output(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.stream.feed(chunk)

    def row(self, row):
        with self.lock:
            line = self.screen.buffer[row - 1]
            return "".join(line[c].data for c in range(e2e.COLUMNS)).rstrip()

    def wait_row(self, row, text, timeout=30.0):
        e2e.wait_until(lambda: self.row(row) == text.rstrip(), timeout,
                       f"row {row} to read {text!r}", interval=0.002)

    def send(self, text):
        os.write(self.fd, text.encode())

    def cpu_seconds(self):
        """(utime + stime from /proc/PID/stat, on-CPU time of all threads from schedstat)."""
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # utime, stime
        scheduled = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{task}/schedstat") as f:
                    scheduled += int(f.read().split()[0])
            except FileNotFoundError:
                pass
        return ticks / os.sysconf("SC_CLK_TCK"), scheduled / 1e9

    def peak_rss_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return None

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.01)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        return None


class CpuMeter:
    """Processor time of the game summed per phase of play."""

    def __init__(self, game):
        self.game = game
        self.totals = collections.defaultdict(lambda: [0.0, 0.0, 0.0])  # wall, stat, sched

    @contextlib.contextmanager
    def phase(self, name):
        wall, (stat, sched) = time.monotonic(), self.game.cpu_seconds()
        yield
        stat_after, sched_after = self.game.cpu_seconds()
        total = self.totals[name]
        total[0] += time.monotonic() - wall
        total[1] += stat_after - stat
        total[2] += sched_after - sched

    def report(self, goals):
        for name, (wall, stat, sched) in self.totals.items():
            print(f"  {name:<11} {wall:6.2f} s: {100 * sched / wall:5.2f}% of a core "
                  f"(schedstat), {100 * stat / wall:5.2f}% (utime+stime, 10 ms steps); "
                  f"goal below {goals[name]}%")


def cpu_and_memory(program, rounds=8, wait_seconds=5.0):
    pads = e2e.pad_digits(rounds + 1)
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
    env.update({k: v for k, v in e2e.game_environment(discard_sound=False).items() if v})
    game = PtyGame(program, env)
    meter = CpuMeter(game)
    game.wait_row(5, e2e.TITLE_ROWS[5])
    time.sleep(0.2)
    with meter.phase("title"):
        time.sleep(wait_seconds)

    game.send("x")
    game.wait_row(5, "")
    with meter.phase("playback"):
        game.wait_row(1, e2e.status_line(0, 1))
    score = 0
    for length in range(1, rounds + 1):
        if length == 1:
            time.sleep(0.3)  # the last note of the playback still sounds
            with meter.phase("turn"):
                time.sleep(wait_seconds)
        for step, pad in enumerate(pads[:length], 1):
            game.send(pad)
            if step < length:
                game.wait_row(1, e2e.status_line(score + step, length))
        score += length
        game.wait_row(1, "")
        with meter.phase("playback"):
            game.wait_row(1, e2e.status_line(score, length + 1))
    game.send(e2e.wrong_pad(pads[0]))
    game.wait_row(3, "Play again?")
    time.sleep(0.3)
    with meter.phase("play again"):
        time.sleep(wait_seconds)
    peak = game.peak_rss_kib()
    game.send("n")
    status = game.wait_exit()

    print(f"cpu (pseudo-terminal, keyboard mode; a game of {rounds} rounds, exit {status}):")
    meter.report({"title": 0.5, "turn": 0.5, "play again": 0.5, "playback": 3})
    print(f"memory: peak resident size (VmHWM) {peak / 1024:.2f} MiB after {rounds} rounds "
          f"(goal below 10 MB)")


def long_game(program, rounds=101, nosound=False):
    """Every round played right at once, the next round's status line awaited;
    the processor time from one round's turn to the next one's, per round."""
    pads = e2e.pad_digits(rounds + 1)
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
    env.update({k: v for k, v in e2e.game_environment(discard_sound=False).items() if v})
    game = PtyGame(program, env, ["NOSOUND"] if nosound else [])
    game.wait_row(5, e2e.TITLE_ROWS[5])
    game.send("x")
    game.wait_row(1, e2e.status_line(0, 1))
    rows = []  # (round, wall s, schedstat s, utime+stime s)
    score = 0
    wall, (stat, sched) = time.monotonic(), game.cpu_seconds()
    for length in range(1, rounds + 1):
        game.send("".join(pads[:length]))
        score += length
        # The turn and the next playback: a sixteenth note and a rest per pad each.
        game.wait_row(1, e2e.status_line(score, length + 1), timeout=30 + length)
        wall_after, (stat_after, sched_after) = time.monotonic(), game.cpu_seconds()
        rows.append((length, wall_after - wall, sched_after - sched, stat_after - stat))
        wall, stat, sched = wall_after, stat_after, sched_after
    peak = game.peak_rss_kib()
    game.send(e2e.wrong_pad(pads[0]))
    game.wait_row(3, "Play again?")
    game.send("n")
    status = game.wait_exit()

    label = "NOSOUND" if nosound else "sound on"
    print(f"long game ({label}, pseudo-terminal, keyboard mode; {rounds} rounds, exit {status}); "
          f"per round, from its turn to the next round's turn:")
    for length, seconds, scheduled, ticks in rows:
        print(f"  round {length:3}: {seconds:7.2f} s, {100 * scheduled / seconds:5.2f}% of a core "
              f"(schedstat), {100 * ticks / seconds:5.2f}% (utime+stime)")
    for first in range(0, len(rows), 10):
        band = rows[first:first + 10]
        seconds = sum(r[1] for r in band)
        scheduled = sum(r[2] for r in band)
        print(f"  rounds {band[0][0]:3}-{band[-1][0]:3}: {seconds:7.1f} s of play, "
              f"{100 * scheduled / seconds:5.2f}% of a core (schedstat)")
    print(f"  peak resident size (VmHWM) {peak / 1024:.2f} MiB")


def startup(program, runs=20):
    """Time from fork to the title's last line arriving on the terminal."""
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", e2e.ROWS, e2e.COLUMNS, 0, 0))
                os.execve(program, [program], env)
            finally:
                os._exit(127)
        seen = b""
        while b"Press a key to begin..." not in seen:
            ready, _, _ = select.select([fd], [], [], 10.0)
            if not ready:
                break
            try:
                seen += os.read(fd, 65536)
            except OSError:
                break
        if b"Press a key to begin..." in seen:
            times.append((time.perf_counter() - started) * 1000)
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(fd)
    times.sort()
    print(f"startup (pseudo-terminal, {len(times)} of {runs} runs): to the title screen "
          f"median {statistics.median(times):.2f} ms, min {times[0]:.2f} ms, "
          f"max {times[-1]:.2f} ms (goal below 20 ms)")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    chosen = sys.argv[2:] or ["pacing", "pipe", "cpu", "startup"]
    if "pacing" in chosen:
        pacing(program)
        pacing(program, nosound=True)
    if "pipe" in chosen:
        piped(program)
        piped(program, nosound=True)
    if "cpu" in chosen:
        cpu_and_memory(program)
    if "startup" in chosen:
        startup(program)
    for choice in chosen:
        name, _, rounds = choice.partition("=")
        if name in ("long", "long-nosound"):
            long_game(program, int(rounds) if rounds else 101, nosound=name == "long-nosound")


if __name__ == "__main__":
    main()
