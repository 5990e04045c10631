// A small program over the real console services, for the tests that run
// it in a pseudo-terminal: it takes the terminal as the game does, writes
// "READY" and then, by its first argument:
//   keys   shows every key as K and its codes in hex until the key q
//   wait   polls keys until a signal ends it
//   fatal  makes a fatal error at the first key
//   crash  aborts at the first key
//   play   plays a silent melody of about a second on the game's tone
//          player, writes "TURN", then shows keys as "keys" does until Esc
//   rounds  plays a short silent melody between "PLAY" and "TURN", shows
//          the next key as "keys" does, and plays again, until Esc
//   overflow  overflows its stack at the first key
//   flood  writes numbered lines without end
//   lines  writes the lines L1 to L2000 and DONE, then ends
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "console/colors.h"
#include "console/keyboard.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "console/standard_descriptors.h"
#include "console/terminal.h"
#include "console/terminal_display.h"
#include "sound/game_output.h"
#include "sound/real_clock.h"
#include "sound/tone_player.h"

namespace {

using namespace tavlo::console;

std::string WaitKey(KeySource& keys) {
  for (;;) {
    std::string key = keys.PollKey();
    if (!key.empty()) return key;
  }
}

std::string Hex(const std::string& key) {
  std::string text = "K";
  for (unsigned char c : key) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", c);
    text += digits;
  }
  return text;
}

// Keeps a page of the stack per call, until the stack runs out.
int Recurse(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<int>::max()) return 0;
  return Recurse(depth + 1) + page[0];
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  const std::string mode = argc > 1 ? argv[1] : "keys";
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // the crash cases leave no core files behind

  Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  ProcessEnd end;
  end.SetEndStep(EndStep::kKeyboard, [&terminal] { terminal.Restore(); });
  TerminalDisplay display(terminal, ColorMode::kBasic16);
  end.SetEndStep(EndStep::kScreen, [&display] { display.Finish(); });
  std::unique_ptr<KeySource> keys = MakeKeyboard(terminal, end, [&display] { display.Redraw(); });
  FatalKeyWait fatalKeyWait(end, *keys, std::chrono::milliseconds(100));
  TextScreen screen(display, fatalKeyWait);

  screen.ClearScreen();
  screen.PrintText("READY", true);
  if (mode == "keys") {
    for (std::string key = WaitKey(*keys); key != "q"; key = WaitKey(*keys))
      screen.PrintText(Hex(key) + " ", false);
  } else if (mode == "play" || mode == "rounds") {
    tavlo::sound::RealClock clock;
    const std::unique_ptr<tavlo::sound::ToneOutput> silence = tavlo::sound::MakeGameOutput(false);
    tavlo::sound::TonePlayer music(screen, clock, *silence,
                                   [&keys](auto until) { keys->AwaitWhileBusy(until); });
    if (mode == "play") {
      music.PlayMusic("l4 c d e");
      screen.PrintText("TURN", false);
      for (std::string key = WaitKey(*keys); key != "\x1b"; key = WaitKey(*keys))
        screen.PrintText(Hex(key) + " ", false);
    }
    while (mode == "rounds") {
      screen.PrintText("PLAY", false);
      music.PlayMusic("l8 c d e");
      screen.PrintText("TURN", false);
      const std::string key = WaitKey(*keys);
      if (key == "\x1b") break;
      screen.PrintText(Hex(key) + " ", false);
    }
  } else if (mode == "wait") {
    for (;;) keys->PollKey();
  } else if (mode == "fatal") {
    WaitKey(*keys);
    screen.MoveCursor(0, 0);
  } else if (mode == "flood" || mode == "lines") {
    const int last = mode == "lines" ? 2000 : -1;
    for (int line = 1; line != last + 1; ++line) screen.PrintText("L" + std::to_string(line), true);
    screen.PrintText("DONE", true);
  } else if (mode == "crash") {
    WaitKey(*keys);
    std::abort();
  } else if (mode == "overflow") {
    WaitKey(*keys);
    Recurse(0);
  }
  end.EndProgram();
}
