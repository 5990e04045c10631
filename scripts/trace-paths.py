#!/usr/bin/env python3
# Traces, with gdb on the running game, the way of a key and of a note
# through the project's own code, and prints the two tables that
# doc/developing.md shows:
#
#   scripts/trace-paths.py           prints the tables
#   scripts/trace-paths.py --check   also compares them with the page, and
#                                    fails when the page no longer says so
#
# It builds the game without optimisation in build-trace/ (so that every
# function of the project is one that gdb can stop in, and no standard
# header's code is folded into it), plays it in a pseudo-terminal of its
# own under a private PipeWire with a null sink, leaves the title with a
# space and presses pad 1 once the first round has played.
#
# Every function of the project (a function whose name is in the tavlo
# namespace, defined in base/, console/, sound/, game/ or app/) gets a
# breakpoint, and each is counted once, at its first call in the path, with
# the project's function that called it; the standard library's frames in
# between (std::function and the like) are passed over.
#
#   key   from Game::WaitPadKey's start, as the player's turn waits for a
#         pad, to its return with the key; the game thread only.
#   note  the first TonePlayer::PlayMusic of the pad's Pads::ShowPad, on an
#         idle player, on the game thread until it returns; on the writer
#         thread from its start until the writer hands ALSA the first
#         samples with the tone in them (the clock thread is not on the way). Each PlayMusic is numbered; what a
#         later one (the rest that the next ShowPad("0") queues) calls is
#         told apart and not counted.
#
# The table of each path is its spine: the calls on the stack at the path's
# landmarks (LANDMARKS below: the system calls that wait and read, the
# decoder taking the byte and making the key; the music parsed and queued,
# the other threads woken, the run and the tone placed, the tone's first
# sample and its write), each thread from the function the path starts in;
# a call outside the project is a landmark's own. The line under the table
# says how many calls and files were counted in all.
#
# The key's path is the same on every run. The writer's part of the note's
# follows how late gdb's stops make the writer, and on a loaded machine may
# differ (the tone rendered as the run ends, a few more calls counted), so
# --check is for a quiet machine, not for CI. TAVLO_TRACE_LOG=FILE keeps
# all that gdb and the game wrote; TAVLO_TRACE_TIMEOUT the seconds to give
# up after (240).
#
# Loaded into gdb (gdb -x scripts/trace-paths.py), the file is the tracer;
# run as a program, it is the driver that starts gdb and types the keys.
import json
import os
import re
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDERS = ("base", "console", "sound", "game", "app")
PAGE = os.path.join(ROOT, "doc", "developing.md")

# The path's landmarks: (thread, function, argument check, which calls);
# a stack is taken only where the check says the call is the path's, at
# every such call or only at the last one before the path ends.
LANDMARKS = {
    "key": [
        ("game", "poll", None, "every"),
        ("game", "read", "$rdx == 1", "every"),  # one byte: the key, not an event
        ("game", "tavlo::console::KeyDecoder::Feed", None, "every"),
        # The key handed out (the keyboard's look ahead scans the byte too).
        ("game", "tavlo::console::(anonymous namespace)::CharacterKey", None, "last"),
    ],
    "note": [
        ("game", "tavlo::sound::ParseMusicString", None, "every"),
        ("game", "tavlo::sound::ToneEngine::Queue", None, "every"),
        # The other threads woken (the sound server's threads wake theirs
        # through the C library alone, and would slow the trace down).
        ("game", "std::condition_variable::notify_one", None, "every"),
        ("game", "std::condition_variable::notify_all", None, "every"),
        ("writer", "tavlo::sound::SampleTimeline::Begin", None, "every"),
        ("writer", "tavlo::sound::SampleTimeline::Switch", None, "every"),
        # A tone, not the silence of a rest, once a segment of the run was placed.
        ("writer", "tavlo::sound::SampleTimeline::StartTone", "hz > 0", "every"),
        # The write that hands ALSA the tone's first samples ends the path.
        ("writer", "snd_pcm_writei", None, "last"),
    ],
}
# Where each thread's part of a path starts, and how a thread is known.
THREAD_ROOTS = {"writer": "StreamToneOutput::WriterLoop", "clock": "TonePlayer::FollowClock"}
KEY_ROOT = "Game::WaitPadKey"
NOTE_ROOT = "TonePlayer::PlayMusic"


def short_name(name):
    """A function's name without namespaces, parameters or template arguments."""
    name = re.sub(r"\{lambda\([^)]*\)#(\d+)\}::operator\(\).*$", r"lambda#\1", name)
    name = name.replace("[abi:cxx11]", "")
    name = name.replace("(anonymous namespace)::", "")
    name = re.sub(r"^tavlo::[a-z_]+::", "", name)
    for opening, closing in ("()", "<>"):
        while True:
            stripped = re.sub(re.escape(opening) + r"[^" + re.escape(opening + closing) + r"]*"
                              + re.escape(closing), "", name)
            if stripped == name:
                break
            name = stripped
    return re.sub(r"\s*const$", "", name)


def project_file(filename):
    """The file's path in the project when it is one of the project's, else None."""
    if not filename:
        return None
    path = os.path.relpath(os.path.realpath(os.path.join(ROOT, filename)), ROOT)
    return path if path.split(os.sep)[0] in FOLDERS else None


# ---------------------------------------------------------------- the tracer

def tracer():
    import gdb

    out_path = os.environ["TAVLO_TRACE_OUT"]
    state = {"window": None, "music": [], "done": False}
    paths = {name: {"calls": [], "seen": set(), "spine": [], "spine_seen": set(),
                    "system": [], "later": {}} for name in ("key", "note")}
    hops = []

    def marker(text):
        gdb.write("@@TRACE %s\n" % text)
        gdb.flush()

    def frame_function(frame):
        function = frame.function()
        if function is None or not function.name.startswith("tavlo::"):
            return None
        path = project_file(function.symtab.filename if function.symtab else None)
        return (short_name(function.name), path) if path else None

    def project_stack(frame):
        """The project's frames from this one outwards: (name, file)."""
        stack = []
        while frame is not None:
            found = frame_function(frame)
            if found:
                stack.append(found)
            frame = frame.older()
        return stack

    def thread_role(stack):
        names = [name for name, _ in stack]
        for role, root in THREAD_ROOTS.items():
            if root in names:
                return role
        return "game"

    def play_music_depth(stack):
        return any(name == NOTE_ROOT for name, _ in stack)

    def spine_from(stack, role):
        """The calls from the thread's root down: (caller, callee, file, the
        names from the root to the callee)."""
        outward = [name for name, _ in stack]
        root = KEY_ROOT if state["window"] == "key" else None
        if role == "game" and state["window"] == "note":
            root = "Pads::ShowPad"
        elif role in THREAD_ROOTS:
            root = THREAD_ROOTS[role]
        start = len(stack) - 1
        if root in outward:
            start = outward.index(root)
            if state["window"] == "key" and role == "game" and start + 1 < len(stack):
                start += 1  # the key's path starts with the call of WaitPadKey
        inward = list(reversed(stack[:start + 1]))
        return [(inward[i][0], inward[i + 1][0], inward[i + 1][1],
                 tuple(name for name, _ in inward[:i + 2])) for i in range(len(inward) - 1)]

    def counts_here(path, role, stack):
        """Whether a call on this thread, with this stack, is on the path."""
        if path == "key":
            return role == "game"
        if role == "clock":
            return False  # not on the way: its steps come as the clock's time does
        if role != "game":
            return True
        return state["music"] and len(state["music"]) == 1 and play_music_depth(stack)

    class Hop(gdb.Breakpoint):
        def stop(self):
            path = state["window"]
            if path is None:
                return False
            frame = gdb.newest_frame()
            callee = frame_function(frame)
            if callee is None:
                return False
            stack = project_stack(frame)
            role = thread_role(stack)
            record = paths[path]
            if not counts_here(path, role, stack):
                if path == "note" and role == "game":
                    number = len(state["music"])
                    record["later"].setdefault(str(number), set()).add(callee[0])
                return False
            caller = stack[1][0] if len(stack) > 1 else "?"
            if callee[0] not in record["seen"]:
                record["seen"].add(callee[0])
                record["calls"].append((role, caller, callee[0], callee[1]))
            self.enabled = False
            return False

    def add_spine(path, role, edges):
        record = paths[path]
        for caller, callee, where, chain in edges:
            if (role, chain) not in record["spine_seen"]:
                record["spine_seen"].add((role, chain))
                record["spine"].append((role, caller, callee, where))

    class Landmark(gdb.Breakpoint):
        def __init__(self, path, role, location, check, which):
            super().__init__(location, internal=True)
            self.path, self.role, self.location, self.check = path, role, location, check
            self.which = which
            self.reached = False
            self.last = None

        def stop(self):
            if state["window"] != self.path:
                return False
            stack = project_stack(gdb.newest_frame())
            role = thread_role(stack)
            if role != self.role or not stack:
                return False
            if self.path == "note" and role == "game" and not counts_here("note", role, stack):
                return False
            if self.check and not bool(gdb.parse_and_eval(self.check)):
                return False
            record = paths[self.path]
            if not self.location.startswith("tavlo::"):
                record["system"].append((role, stack[0][0], short_name(self.location)))
            edges = spine_from(stack, role)
            if not self.location.startswith("tavlo::"):
                chain = (edges[-1][3] if edges else (stack[0][0],)) + (self.location,)
                edges.append((stack[0][0], short_name(self.location), "", chain))
            if self.which == "last":
                self.last = (role, edges)
            else:
                add_spine(self.path, role, edges)
            self.reached = True
            if self.path == "note" and self.location == "snd_pcm_writei" and state["tone"]:
                finish()
            if self.location.endswith("SampleTimeline::Switch"):
                state["placed"] = True
            if self.location.endswith("StartTone") and state["placed"]:
                state["tone"] = True
            return False

    class Arm(gdb.Breakpoint):
        def stop(self):
            stack = project_stack(gdb.newest_frame())
            caller = stack[1][0] if len(stack) > 1 else ""
            if self.location.endswith("ShowTitle"):
                marker("title")
            elif self.location.endswith("WaitPadKey"):
                if state["window"] is None and not paths["key"]["calls"] and caller == "Game::PlayerTurn":
                    open_window("key")
                    paths["key"]["calls"].append(("game", caller, KEY_ROOT, stack[0][1]))
                    paths["key"]["seen"].add(KEY_ROOT)
                    marker("pad-wait")
            elif self.location.endswith("PlayMusic"):
                if state["window"] == "note":
                    state["music"].append(str(gdb.parse_and_eval("music")))
                    if len(state["music"]) == 1:
                        paths["note"]["calls"].append(("game", caller, NOTE_ROOT, stack[0][1]))
                        paths["note"]["seen"].add(NOTE_ROOT)
                elif state["window"] is None and paths["key"]["calls"] and not paths["note"]["calls"]:
                    if caller == "Pads::ShowPad" and len(stack) > 2 and stack[2][0] == "Game::PlayerTurn":
                        open_window("note")
                        state["music"].append(str(gdb.parse_and_eval("music")))
                        paths["note"]["calls"].append(("game", caller, NOTE_ROOT, stack[0][1]))
                        paths["note"]["seen"].add(NOTE_ROOT)
            return False

    class KeyEnd(gdb.Breakpoint):
        # The line after WaitPadKey in PlayerTurn: the key is the game's.
        def stop(self):
            if state["window"] == "key":
                close_window("key")
            return False

    def close_window(path):
        for landmark in landmarks:
            if landmark.path == path and landmark.last:
                add_spine(path, *landmark.last)
        state["window"] = None
        for hop in hops:
            hop.enabled = False

    def open_window(path):
        state["window"] = path
        state["tone"] = False
        state["placed"] = False
        for hop in hops:
            hop.enabled = True

    def finish():
        close_window("note")
        result = {}
        for name, record in paths.items():
            result[name] = {
                "calls": record["calls"],
                "spine": record["spine"],
                "system": record["system"],
                "later": {number: sorted(names) for number, names in record["later"].items()},
            }
        result["music"] = state["music"]
        result["landmarks"] = {landmark.location: landmark.reached for landmark in landmarks}
        with open(out_path, "w") as out:
            json.dump(result, out, indent=1)
        marker("done")

    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.execute("set breakpoint pending on")
    gdb.execute("set print pretty off")
    listed = gdb.execute("rbreak ^tavlo::", to_string=True)
    del listed
    locations = [bp.location for bp in gdb.breakpoints() if bp.location]
    for bp in list(gdb.breakpoints()):
        bp.delete()
    for location in locations:
        hop = Hop(location, internal=True)
        hop.enabled = False
        hops.append(hop)
    landmarks = [Landmark(path, role, location, check, which)
                 for path, entries in LANDMARKS.items() for role, location, check, which in entries]
    Arm("tavlo::game::Game::ShowTitle", internal=True)
    Arm("tavlo::game::Game::WaitPadKey", internal=True)
    Arm("tavlo::sound::TonePlayer::PlayMusic", internal=True)
    # The key is the game's once WaitPadKey has returned to PlayerTurn.
    with open(os.path.join(ROOT, "game", "game.cpp")) as source:
        for number, line in enumerate(source, 1):
            if "WaitPadKey(key_);" in line:
                KeyEnd("%s:%d" % (os.path.join(ROOT, "game", "game.cpp"), number + 1), internal=True)
                break
    gdb.execute("run")


# ---------------------------------------------------------------- the driver

def table(result, path):
    """The page's lines for one path: the spine and the count under it."""
    record = result[path]
    lines = ["| # | Thread | Caller -> callee | File |", "|---|---|---|---|"]
    spine = sorted(record["spine"], key=lambda row: ("game", "writer", "clock").index(row[0])
                   if row[0] in ("game", "writer", "clock") else 3)
    for number, (role, caller, callee, path_file) in enumerate(spine, 1):
        where = "`%s`" % path_file if path_file else "(outside)"
        lines.append("| %d | %s | `%s` -> `%s` | %s |" % (number, role, caller, callee, where))
    calls = record["calls"]
    files = sorted({row[3] for row in calls})
    systems = sorted({row[2] for row in record["system"]})
    per_thread = ", ".join("%d on the %s thread" % (len([c for c in calls if c[0] == role]), role)
                           for role in ("game", "writer", "clock")
                           if any(c[0] == role for c in calls))
    lines.append("")
    lines.append("%d rows of the spine; %d calls into the project counted (%s), over %d files "
                 "(%s); outside the project on the spine: %s." % (
                     len(spine), len(calls), per_thread, len(files),
                     ", ".join("`%s`" % f for f in files),
                     ", ".join("`%s`" % s for s in systems) or "nothing"))
    if path == "note":
        music = result["music"]
        lines.append("Counted under PlayMusic 1 (`%s`) alone, on the game thread; a later "
                     "PlayMusic is not counted." % (music[0] if music else "?"))
    return lines


def later_music(result):
    """What the later PlayMusic calls did before the tone was written: it
    varies from run to run, so it is told but not on the page."""
    music = result["music"]
    later = result["note"]["later"]
    for number in sorted(later, key=int):
        index = int(number)
        played = music[index - 1] if 0 < index <= len(music) else "?"
        print("trace-paths: on the game thread before the tone was written, not counted, "
              "under or after PlayMusic %s (%s): %s" % (number, played, ", ".join(later[number])),
              file=sys.stderr)


def wrap(lines, width=80):
    """Table rows stay whole; the rest wrapped to the page's width."""
    wrapped = []
    for line in lines:
        if line.startswith("|") or len(line) <= width:
            wrapped.append(line)
            continue
        current = ""
        for word in line.split(" "):
            if current and len(current) + 1 + len(word) > width:
                wrapped.append(current)
                current = word
            else:
                current = word if not current else current + " " + word
        wrapped.append(current)
    return wrapped


def page_block(text, path):
    begin = "<!-- trace-paths %s -->" % path
    end = "<!-- /trace-paths %s -->" % path
    if begin not in text or end not in text:
        return None
    return text.split(begin, 1)[1].split(end, 1)[0].strip("\n").split("\n")


def run_game(build):
    import pty
    import select
    import signal
    import struct
    import fcntl
    import tempfile
    import termios
    import time

    out = tempfile.NamedTemporaryFile(prefix="tavlo-trace-", suffix=".json", delete=False)
    out.close()
    os.unlink(out.name)
    env = dict(os.environ, TAVLO_TRACE_OUT=out.name, TERM="xterm-256color")
    command = [os.path.join(ROOT, "scripts", "with-null-sink.sh"), "--server=pipewire",
               "gdb", "-q", "-batch", "-nx", "-x", os.path.abspath(__file__),
               "--args", os.path.join(build, "tavlo")]
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execvpe(command[0], command, env)
    seen = ""
    # TAVLO_TRACE_LOG: a file that gets everything gdb and the game wrote.
    log = open(os.environ["TAVLO_TRACE_LOG"], "wb") if os.environ.get("TAVLO_TRACE_LOG") else None
    typed = {}
    started = time.monotonic()
    status = None
    try:
        while time.monotonic() - started < float(os.environ.get("TAVLO_TRACE_TIMEOUT", "240")):
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk.decode("utf-8", "replace")
                if log:
                    log.write(chunk)
                    log.flush()
            for mark, key in (("@@TRACE title", b" "), ("@@TRACE pad-wait", b"1"),
                              ("@@TRACE done", b"\x1b")):
                if mark in seen and mark not in typed:
                    typed[mark] = time.monotonic()
                if mark in typed and typed[mark] is not True and time.monotonic() - typed[mark] > 1.0:
                    os.write(master, key)
                    typed[mark] = True
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
    finally:
        if status is None:
            try:
                os.killpg(pid, signal.SIGTERM)
            except OSError:
                pass
            os.waitpid(pid, 0)
        os.close(master)
    if not os.path.exists(out.name):
        tail = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", seen)[-3000:]
        sys.exit("trace-paths: the trace did not finish; the last of the output:\n" + tail)
    with open(out.name) as result:
        data = json.load(result)
    os.unlink(out.name)
    return data


def driver(argv):
    check = "--check" in argv
    build = os.path.join(ROOT, "build-trace")
    import subprocess
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "tavlo"], check=True,
                   stdout=subprocess.DEVNULL)
    result = run_game(build)
    missing = [location for location, reached in result["landmarks"].items() if not reached]
    drift = False
    page = open(PAGE).read()
    for path in ("key", "note"):
        lines = wrap(table(result, path))
        print("<!-- trace-paths %s -->" % path)
        print("\n".join(lines))
        print("<!-- /trace-paths %s -->" % path)
        print()
        shown = page_block(page, path)
        if check and shown != lines:
            drift = True
            import difflib
            print("trace-paths: the %s path in doc/developing.md differs from the trace:" % path,
                  file=sys.stderr)
            sys.stderr.writelines(line + "\n" for line in difflib.unified_diff(
                shown or [], lines, "doc/developing.md", "trace", lineterm=""))
    later_music(result)
    if missing:
        print("trace-paths: landmarks never reached: %s" % ", ".join(missing), file=sys.stderr)
    if check and (drift or missing):
        sys.exit(1)


if __name__ == "__main__":
    try:
        import gdb  # noqa: F401  (only inside gdb)
    except ImportError:
        driver(sys.argv[1:])
    else:
        tracer()
