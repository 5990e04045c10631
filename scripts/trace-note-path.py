# A gdb script that prints the way of one note through the program, one
# call a line: the thread, caller -> callee, and where the callee is. Each
# call is printed the first time it comes once the trace is armed.
#
# The note of a pad pressed on an idle player, in the game itself (stdin a
# pipe: a key to leave the title, then pad 1 once the round has played):
#   (sleep 4; printf ' '; sleep 8; printf 1; sleep 6; printf '\033') |
#     scripts/with-null-sink.sh --server=pipewire gdb -q -batch \
#     -x scripts/trace-note-path.py --args build/tavlo | grep -a -e ARM -e HOP
# A bad music string, in the tone player's tests:
#   TAVLO_TRACE=fatal gdb -q -batch -x scripts/trace-note-path.py \
#     --args build/manual_tone_player_test \
#     --gtest_filter='*FatalStringQueuesAllBeforeTheError' | grep -e ARM -e HOP
import os

import gdb

S = "tavlo::sound::"
NOTE = [S + name for name in [
    "TonePlayer::PlayMusic", "ParseMusicString", "ToneEngine::Queue",
    "TonePlayer::Start", "RealClock::BeginRun", "StreamToneOutput::Begin",
    "TonePlayer::Announce", "StreamToneOutput::Switch",
    "StreamToneOutput::Push", "TonePlayer::TellSettled",
    "StreamToneOutput::Stepped", "TonePlayer::AwaitForegroundRule",
    "TonePlayer::AwaitNextStep", "StreamToneOutput::Apply",
    "StreamWriter::Begin", "StreamLead::At", "SampleTimeline::Begin",
    "StreamWriter::Switch", "SampleTimeline::Switch", "SampleTimeline::Place",
    "StreamWriter::Settled", "StreamWriter::Feed", "StreamWriter::FeedRun",
    "StreamWriter::Render", "SampleTimeline::Render",
    "SampleTimeline::StartTone", "StreamWriter::Flush",
    "(anonymous namespace)::AlsaPcm::Write", "TonePlayer::StepDueTicks",
    "StreamToneOutput::End",
]] + [
    "tavlo::console::TerminalKeyboard::AwaitWhileBusy",
    "tavlo::console::StreamKeyboard::AwaitWhileBusy", "snd_pcm_writei",
]
FATAL = [S + "ParseMusicString", S + "ToneEngine::Queue",
         S + "TonePlayer::Start", "tavlo::support::ThrowingFatal::FatalError"]
fatal = os.environ.get("TAVLO_TRACE") == "fatal"
armed = False
hits = 0


def where(frame):
    sal = frame.find_sal()
    return sal.symtab.filename if sal.symtab else "?"


def named_caller(frame):
    # Past the standard library's frames and lambdas, to the code that called.
    caller = frame.older()
    while caller is not None and caller.name() and (
            "std::" in caller.name() or "lambda" in caller.name()):
        caller = caller.older()
    return caller.name() if caller is not None else "?"


class Hop(gdb.Breakpoint):
    def stop(self):
        global hits
        if not armed:
            return False
        frame = gdb.newest_frame()
        caller = named_caller(frame)
        # The flush that matters is the one after a render.
        if frame.name().endswith("::Flush") and not caller.endswith("::Render"):
            return False
        hits += 1
        thread = gdb.selected_thread()
        print("HOP %2d [thread %d] %s -> %s  (%s)" % (
            hits, thread.num, caller, frame.name(), where(frame)))
        self.enabled = False
        return False


class Arm(gdb.Breakpoint):
    def stop(self):
        global armed
        if armed:
            return False
        frame = gdb.newest_frame()
        caller = named_caller(frame)
        if not fatal and (str(gdb.parse_and_eval("pad")) == '"0"' or
                          not caller.endswith("PlayerTurn")):
            return False  # a rest, or a pad of the playback
        armed = True
        print("ARM [thread %d] %s -> %s" % (gdb.selected_thread().num, caller,
                                            frame.name()))
        return False


gdb.execute("set pagination off")
gdb.execute("set breakpoint pending on")
Arm(S + "TonePlayer::PlayMusic" if fatal else "tavlo::game::Pads::ShowPad")
for name in FATAL if fatal else NOTE:
    Hop(name)
gdb.execute("run")
