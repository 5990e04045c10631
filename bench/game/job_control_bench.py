#!/usr/bin/python3
"""Job control in an interactive bash, run by hand (not a test; it asserts nothing).

The game runs as a job of `bash -i` in a tmux pane. Each try stops it with
SIGTSTP (in the turn of round 1, or during its playback), puts it in the
background with `bg`, types at the shell, then brings it back with `f` and
`g` Enter typed a moment apart, so that a game that reads the terminal from
the background is stopped by SIGTTIN in between. It prints, per phase:

  cursor hidden   tries in which the pane's cursor was seen hidden while the
                  shell had the terminal (between the stop and the fg)
  redrawn         tries in which the game's screen was back (cursor hidden,
                  the shell's text gone) within 2 s of the fg; time to redraw
  pad taken       tries in which the right pad typed after the fg was taken

Reference in the same run: the time from typing `true` Enter at the same shell
to its next prompt on the screen, the round trip of a command through tmux.

With `orphaned`, instead: the shell runs a second, inner bash, which runs the
game; each try stops it (in the turn or during the playback), puts it in the
background with `bg` and types `exit` at the inner bash. It prints how long
the game lived on after the inner bash had gone (up to ORPHAN_WATCH s), and,
for a game still alive then, its parent and how often its threads woke in
the last second.

Usage: job_control_bench.py path/to/tavlo [orphaned] [tries]
       (20 tries by default, 5 with orphaned)
"""

import os
import shlex
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import tavlo_e2e as e2e  # noqa: E402

PROMPT = "SHELL$ "
INNER_PROMPT = "INNER$ "
REDRAW_LIMIT = 2.0
ORPHAN_WATCH = 10.0


class ShellPane:
    """An interactive bash in a private tmux server's pane."""

    _counter = 0

    def __init__(self):
        ShellPane._counter += 1
        self.socket = f"tavlo-jobs-{os.getpid()}-{ShellPane._counter}"
        self.tmux("new-session", "-d", "-x", str(e2e.COLUMNS), "-y", str(e2e.ROWS), "-s", "jobs",
                  "env -i PATH=/usr/bin:/bin TERM=xterm-256color HOME=/tmp bash --norc --noprofile -i")
        self.tmux("set-option", "-t", "jobs", "status", "off")
        self.type(f"PS1='{PROMPT}'\r")
        self.wait(lambda: self.text().count(PROMPT) >= 2, "the prompt")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True, timeout=30, check=False).stdout

    def close(self):
        self.tmux("kill-server")

    def type(self, text):
        self.tmux("send-keys", "-t", "jobs", "-l", text)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "jobs")

    def cursor_shown(self):
        return self.tmux("display-message", "-p", "-t", "jobs", "#{cursor_flag}").strip() == "1"

    def shell_pid(self):
        return int(self.tmux("display-message", "-p", "-t", "jobs", "#{pane_pid}").strip())

    def wait(self, predicate, what, timeout=10.0, interval=0.005):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(interval)
        return False


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as f:
            return [int(word) for word in f.read().split()]
    except FileNotFoundError:
        return []


def state(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):  # gone before or while read
        return "?"


def alive(pid):
    return state(pid) not in ("?", "Z")


def wake_ups(pid):
    """Context switches of all the process's threads so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status", encoding="ascii") as f:
                total += sum(int(line.split()[1]) for line in f
                             if line.startswith(("voluntary_ctxt_switches",
                                                 "nonvoluntary_ctxt_switches")))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def parent(pid):
    """The parent's name and pid."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        ppid = int(f.read().rsplit(")", 1)[1].split()[1])
    try:
        with open(f"/proc/{ppid}/comm", encoding="ascii") as f:
            return f"{f.read().strip()} {ppid}"
    except (FileNotFoundError, ProcessLookupError):
        return str(ppid)


def orphan_try(program, phase):
    """One stop / bg / exit of the inner shell; returns (seconds the game lived
    on, or None if it still lived after ORPHAN_WATCH s; wake-ups in its last
    second; its parent then)."""
    pane = ShellPane()
    try:
        pane.type(f"PS1='{INNER_PROMPT}' bash --norc --noprofile -i\r")
        pane.wait(lambda: INNER_PROMPT in pane.text(), "the inner prompt")
        inner = children(pane.shell_pid())[0]
        env = e2e.game_environment()
        pane.type(shlex.join(e2e.env_command(env, program, ["NOSOUND"])) + "\r")
        pane.wait(lambda: e2e.TITLE_ROWS[5] in pane.text(), "the title")
        pid = children(inner)[0]
        pane.type("x")
        if phase == "turn":
            turn = e2e.status_line(0, 1).rstrip()
            pane.wait(lambda: pane.text().splitlines()[0:1] == [turn], "the turn")
        else:
            time.sleep(0.15)  # round 1 is playing back
        os.kill(pid, signal.SIGTSTP)
        pane.wait(lambda: state(pid) == "T", "the stop")
        pane.type("bg\r")
        pane.wait(lambda: state(pid) != "T", "the bg")
        time.sleep(0.2)
        pane.type("exit\r")
        pane.wait(lambda: not alive(inner), "the inner shell's exit", interval=0.001)
        gone = time.monotonic()
        pane.wait(lambda: not alive(pid), "the game's end", ORPHAN_WATCH, interval=0.001)
        if not alive(pid):
            return time.monotonic() - gone, None, None
        before = wake_ups(pid)
        time.sleep(1.0)
        woken = wake_ups(pid) - before
        adopted_by = parent(pid)
        os.kill(pid, signal.SIGKILL)
        return None, woken, adopted_by
    finally:
        pane.close()


def orphaned(program, tries):
    for phase in ("turn", "playback"):
        results = [orphan_try(program, phase) for _ in range(tries)]
        lives = [r[0] for r in results if r[0] is not None]
        left = [r for r in results if r[0] is None]
        life = (f"median {statistics.median(lives) * 1000:.0f} ms, worst "
                f"{max(lives) * 1000:.0f} ms" if lives else "-")
        still = ""
        if left:
            still = (f"; still alive after {ORPHAN_WATCH:.0f} s {len(left)}, parent then "
                     f"{sorted(set(r[2] for r in left))}, woken "
                     f"{statistics.median(r[1] for r in left):.0f} times in its last second")
        print(f"{phase:9} orphaned tries {tries}: ended {len(lives)} after its inner shell "
              f"exited ({life}){still}", flush=True)


def one_try(program, phase, pads):
    """One stop / bg / type / fg round; returns the figures of the try."""
    pane = ShellPane()
    try:
        prompts = pane.text().count(PROMPT)
        sent = time.monotonic()
        pane.type("true\r")
        pane.wait(lambda: pane.text().count(PROMPT) > prompts, "the next prompt", interval=0.002)
        reference = time.monotonic() - sent
        env = e2e.game_environment()
        pane.type(shlex.join(e2e.env_command(env, program, ["NOSOUND"])) + "\r")
        pane.wait(lambda: e2e.TITLE_ROWS[5] in pane.text(), "the title")
        # env execs the game: the shell's one child is the game itself.
        pid = children(pane.shell_pid())[0]
        pane.type("x")
        turn = e2e.status_line(0, 1).rstrip()
        if phase == "turn":
            pane.wait(lambda: pane.text().splitlines()[0:1] == [turn], "the turn")
        else:
            time.sleep(0.15)  # round 1 is playing back
        os.kill(pid, signal.SIGTSTP)
        pane.wait(lambda: state(pid) == "T", "the stop")
        hidden = False

        def shell_has_it(seconds):
            nonlocal hidden
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                hidden = hidden or not pane.cursor_shown()
                time.sleep(0.01)

        shell_has_it(0.2)
        pane.type("bg\r")
        shell_has_it(0.4)
        pane.type("f")
        shell_has_it(0.3)
        sent = time.monotonic()
        pane.type("g\r")
        redrawn = None
        deadline = sent + REDRAW_LIMIT
        while time.monotonic() < deadline and redrawn is None:
            text = pane.text()
            now = time.monotonic()
            if PROMPT not in text and not pane.cursor_shown():
                redrawn = now - sent
            time.sleep(0.002)
        pane.type(pads[0])
        taken = pane.wait(lambda: e2e.status_line(1, 2).rstrip() in pane.text(), "the pad", 6.0)
        os.kill(pid, signal.SIGTERM)
        return hidden, redrawn, taken, reference
    finally:
        pane.close()


def main():
    program = os.path.abspath(sys.argv[1])
    words = sys.argv[2:]
    if words[:1] == ["orphaned"]:
        orphaned(program, int(words[1]) if len(words) > 1 else 5)
        return
    tries = int(words[0]) if words else 20
    pads = e2e.pad_digits(4)
    for phase in ("turn", "playback"):
        results = [one_try(program, phase, pads) for _ in range(tries)]
        hidden = sum(1 for r in results if r[0])
        redraws = [r[1] for r in results if r[1] is not None]
        taken = sum(1 for r in results if r[2])
        echoes = [r[3] for r in results if r[3] is not None]
        passed = sum(1 for r in results if not r[0] and r[1] is not None and r[2])
        median = f"{statistics.median(redraws) * 1000:.0f} ms" if redraws else "-"
        worst = f"{max(redraws) * 1000:.0f} ms" if redraws else "-"
        echo = f"{statistics.median(echoes) * 1000:.0f} ms" if echoes else "-"
        print(f"{phase:9} tries {tries}: passed {passed}; cursor hidden at the shell {hidden}; "
              f"redrawn within {REDRAW_LIMIT:.0f} s {len(redraws)} (median {median}, worst "
              f"{worst}); pad taken {taken}; reference: a command's round trip at the shell, median {echo}",
              flush=True)


if __name__ == "__main__":
    main()
