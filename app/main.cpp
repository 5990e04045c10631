// TAVLO: the program. Builds the real terminal, keyboard, screen and tone
// player, registers how each is put back at the end, and runs the game.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/own_stack.h"
#include "console/about.h"
#include "console/colors.h"
#include "console/command_line.h"
#include "console/heap_room.h"
#include "console/keyboard.h"
#include "console/out_of_memory.h"
#include "console/program_end.h"
#include "console/random.h"
#include "console/screen.h"
#include "console/standard_descriptors.h"
#include "console/terminal.h"
#include "console/terminal_display.h"
#include "console/terminal_fit.h"
#include "game/game.h"
#include "game/pads.h"
#include "sound/game_output.h"
#include "sound/real_clock.h"
#include "sound/tone_player.h"

namespace {

// The game has nothing to say on stderr, and the libraries it loads (the
// sound libraries log there when a limit or the sound server fails them)
// must not speak for it: on the terminal their messages would land on the
// game's screen, and elsewhere they are noise in the player's logs. Their
// stderr is /dev/null, whatever it was.
void SilenceStderr() {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) return;
  dup2(devNull, STDERR_FILENO);
  close(devNull);
}

// The program's own stack, whatever the stack limit says.
constexpr std::size_t kProgramStackBytes = 1024 * 1024;

}  // namespace

// --help and --version answer before anything touches the terminal or the
// sound device: the status to end with, or nothing for any other command
// line. Output that cannot be written (to a full disk, or closed at the
// start) ends with status 1; what was written of it by then does not matter.
static std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& arguments,
                                              const tavlo::console::ClosedAtStart& closed) {
  constexpr tavlo::console::ProgramIdentity kProgram{TAVLO_VERSION, TAVLO_BUG_ADDRESS,
                                                     TAVLO_HOMEPAGE};
  const std::optional<std::string> about = tavlo::console::AboutProgramText(arguments, kProgram);
  if (!about) return std::nullopt;
  const bool written =
      !closed.output && std::fputs(about->c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  return written ? 0 : 1;
}

// A terminal that cannot move the cursor would show the screen as garbage:
// one line says so instead, before anything touches the terminal. True
// when it was said.
static bool RefusedAnUnfitTerminal() {
  const std::optional<std::string> unfit = tavlo::console::UnfitScreenMessage();
  if (unfit) std::fputs(unfit->c_str(), stderr);
  return unfit.has_value();
}

// The game on the real terminal, keyboard, screen and tone player, each
// registered with the end step that puts it back. It ends the program.
static int PlayTheGame(const tavlo::console::CommandLine& commandLine) {
  using namespace tavlo;
  using console::EndStep;

  // Raw input from here on when stdin is a terminal.
  console::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  console::EndOutOfMemoryWhenUncaught(console::RestoreTheTerminalFromAnyThread);
  console::ProcessEnd end;
  end.SetEndStep(EndStep::kKeyboard, [&terminal] { terminal.Restore(); });

  console::TerminalDisplay display(terminal, console::DetectColorMode());
  end.SetEndStep(EndStep::kScreen, [&display] { display.Finish(); });

  std::unique_ptr<console::KeySource> keyboard =
      console::MakeKeyboard(terminal, end, [&display] { display.Redraw(); });
  console::FatalKeyWait fatalKeyWait(end, *keyboard);
  console::TextScreen screen(display, fatalKeyWait);
  base::FatalReporter& fatal = screen;  // reports on the screen

  // After the descriptors the terminal needs, which come first when only a
  // few are allowed.
  console::KeepStandardErrorForTheMemoryLine();
  SilenceStderr();

  // The tone player on the real clock. Rests need no sound device, and the
  // pace is the clock's either way.
  sound::RealClock clock;
  const std::unique_ptr<sound::ToneOutput> output =
      sound::MakeGameOutput(!game::SoundOffBy(commandLine));
  // Keys typed while the music plays count as typed then; the screen is
  // drawn again meanwhile when asked.
  sound::TonePlayer music(fatal, clock, *output,
                          [&keyboard](auto until) { keyboard->AwaitWhileBusy(until); });
  end.SetEndStep(EndStep::kSound, [&music] { music.StopMusic(); });

  console::RandomGenerator random;
  game::Game game(
      game::GameServices{screen, *keyboard, music, random, end, commandLine, &console::TimeOfDay});
  try {
    game.RunGame();
  } catch (const std::bad_alloc&) {
    throw;  // the game did not run to its end: status 1, with the line
  } catch (...) {
    // Whatever else goes wrong, the program still ends through its end
    // steps with status 0.
  }
  end.EndProgram();
}

// The program itself, on a stack of its own: its steps in order.
static int RunProgram(int argc, char** argv) {
  using namespace tavlo;
  // First of all: a closed standard descriptor would be taken by the next
  // one opened, and the keyboard would read the program's own pipe.
  const console::ClosedAtStart closed = console::OpenMissingStandardDescriptors();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const std::optional<int> status = AnswerHelpOrVersion(arguments, closed)) return *status;
  if (RefusedAnUnfitTerminal()) return 1;
  return PlayTheGame(console::CommandLine(console::RawCommandTail(arguments)));
}

// The program, where running out of memory at any point ends it with the
// line and status 1: the objects are gone by then, and the terminal is put
// back with them.
static int RunProgramInMemory(int argc, char** argv) {
  try {
    return RunProgram(argc, argv);
  } catch (const std::bad_alloc&) {
    return tavlo::console::ReportOutOfMemory();
  }
}

int main(int argc, char** argv) {
  // One heap for all the threads: each further one would reserve 64 MB of
  // address space, and under a tight limit (ulimit -v) the sound libraries'
  // own mappings then fail where they do not cope (PipeWire's client).
  mallopt(M_ARENA_MAX, 1);
  // Without any heap nothing can run, not even the fallbacks; this says so
  // rather than crash. It promises nothing about what comes later: how much
  // spare room the heap takes as it grows depends on the environment
  // (MALLOC_TOP_PAD_, GLIBC_TUNABLES), and an allocation that fails at any
  // later point ends the program with the same line.
  if (!tavlo::console::HeapHasRoom(1)) return tavlo::console::ReportOutOfMemory();
  return tavlo::base::RunOnStackOfItsOwn(RunProgramInMemory, argc, argv, kProgramStackBytes);
}
