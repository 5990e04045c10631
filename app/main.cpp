// TAVLO: the program. Builds the real terminal, keyboard, screen and tone
// player, registers how each is put back at the end, and runs the game.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/about.h"
#include "console/colors.h"
#include "console/keyboard.h"
#include "console/own_stack.h"
#include "console/program_end.h"
#include "console/random.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/terminal_display.h"
#include "console/text.h"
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

// The program itself, on a stack of its own.
static int RunProgram(int argc, char** argv) {
  using namespace tavlo;
  using console::EndStep;

  // First of all: a closed standard descriptor would be taken by the next
  // one opened, and the keyboard would read the program's own pipe.
  console::OpenMissingStandardDescriptors();
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  // --help and --version answer before anything touches the terminal or the
  // sound device. Output that cannot be written (to a full disk, say)
  // ends with status 1; what was written of it by then does not matter.
  if (const auto about = console::AboutProgramText(arguments, TAVLO_VERSION)) {
    const bool written = std::fputs(about->c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }

  SilenceStderr();

  console::Terminal terminal;  // raw input from here on when stdin is a terminal
  console::ProcessEnd end;
  end.SetEndStep(EndStep::kKeyboard, [&terminal] { terminal.Restore(); });

  console::TerminalDisplay display(terminal, console::DetectColorMode());
  end.SetEndStep(EndStep::kScreen, [&display] { display.Finish(); });

  std::unique_ptr<console::KeySource> keyboard =
      console::MakeKeyboard(terminal, end, [&display] { display.Redraw(); });
  console::FatalKeyWait fatalKeyWait(end, *keyboard);
  console::TextScreen screen(display, fatalKeyWait);
  console::FatalReporter& fatal = screen;  // reports on the screen

  const console::CommandLine commandLine(console::RawCommandTail(arguments));
  // The tone player on the real clock. Rests need no sound device, and the
  // pace is the clock's either way.
  sound::RealClock clock;
  const std::unique_ptr<sound::ToneOutput> output =
      sound::MakeGameOutput(!game::SoundOffBy(commandLine));
  sound::TonePlayer music(fatal, clock, *output);
  // Keys typed while the music plays count as typed then; the screen is
  // drawn again meanwhile when asked.
  music.SetBusyWait([&keyboard](auto until) { keyboard->AwaitWhileBusy(until); });
  end.SetEndStep(EndStep::kSound, [&music] { music.StopMusic(); });

  console::RandomGenerator random;

  game::Game game(
      game::GameServices{screen, *keyboard, music, random, end, commandLine, &console::TimeOfDay});
  try {
    game.RunGame();
  } catch (...) {
    // Whatever goes wrong, the program still ends through its end steps
    // with status 0.
  }
  end.EndProgram();
}

int main(int argc, char** argv) {
  // One heap for all the threads: each further one would reserve 64 MB of
  // address space, and under a tight limit (ulimit -v) the sound libraries'
  // own mappings then fail where they do not cope (PipeWire's client).
  mallopt(M_ARENA_MAX, 1);
  return tavlo::console::RunOnStackOfItsOwn(RunProgram, argc, argv, kProgramStackBytes);
}
