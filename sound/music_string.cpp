#include "sound/music_string.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace tavlo::sound {
namespace {

// Equal temperament with A at 7040 Hz, in whole Hz, C to B.
constexpr std::array<int, 12> kOctave6Pitches = {4186, 4435, 4699, 4978, 5274, 5588,
                                                 5920, 6272, 6645, 7040, 7459, 7902};
constexpr int kUnitsPerMinute = 96000;
constexpr int kMaxTicks = 65535;
constexpr int kMinNoteLength = 1;
constexpr int kMaxNoteLength = 64;
// Anything above this is out of range for every command; digits beyond it
// are still read so the whole number is consumed, but the value stops growing.
constexpr int kNumberCap = 1000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads a music string character by character, skipping blanks and tabs
// wherever they stand (between the digits of a number too).
class MusicReader {
 public:
  explicit MusicReader(std::string_view text) : text_(text) {}

  // The next character that is not a blank, upper-cased; nothing at the end.
  std::optional<char> NextCommand() {
    SkipBlanks();
    if (position_ == text_.size()) return std::nullopt;
    return Upper(text_[position_++]);
  }

  // A whole number, if one follows.
  std::optional<int> Number() {
    SkipBlanks();
    if (position_ == text_.size() || !IsDigit(text_[position_])) return std::nullopt;
    int value = 0;
    while (position_ < text_.size() && IsDigit(text_[position_])) {
      value = std::min(kNumberCap, value * 10 + (text_[position_] - '0'));
      ++position_;
      SkipBlanks();
    }
    return value;
  }

 private:
  void SkipBlanks() {
    while (position_ < text_.size() && IsBlank(text_[position_])) ++position_;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

std::optional<int> NoteSemitone(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    default:
      return std::nullopt;
  }
}

void AppendNote(int semitone, const MusicSettings& settings, std::vector<ToneSegment>& out) {
  const int units = NoteUnits(settings);
  const int toneUnits = std::max(1, 7 * units / 8);
  const int gapUnits = units / 8;
  out.push_back(ToneSegment{NotePitch(semitone, settings.octave), PartTicks(toneUnits), true});
  if (gapUnits > 0) out.push_back(ToneSegment{0, PartTicks(gapUnits), false});
}

ParsedMusic Broken(ParsedMusic parsed) {
  parsed.illegal = true;
  return parsed;
}

}  // namespace

int NotePitch(int semitone, int octave) {
  const int pitch = kOctave6Pitches.at(static_cast<std::size_t>(semitone));
  const int shift = 6 - octave;
  if (shift <= 0) return pitch;
  return (pitch + (1 << (shift - 1))) >> shift;
}

std::uint16_t PartTicks(int units) {
  const long ticks = static_cast<long>(units) + units / 2;
  return static_cast<std::uint16_t>(std::clamp<long>(ticks, 0, kMaxTicks));
}

int NoteUnits(const MusicSettings& settings) {
  return kUnitsPerMinute / (settings.tempo * settings.noteLength);
}

ParsedMusic ParseMusicString(std::string_view music, MusicSettings& settings) {
  MusicReader reader(music);
  ParsedMusic parsed;
  while (const std::optional<char> command = reader.NextCommand()) {
    if (*command == 'L') {
      const std::optional<int> length = reader.Number();
      if (!length || *length < kMinNoteLength || *length > kMaxNoteLength)
        return Broken(std::move(parsed));
      settings.noteLength = *length;
    } else if (*command == 'N') {
      // Only note number 0, the rest, belongs to the language here.
      const std::optional<int> number = reader.Number();
      if (!number || *number != 0) return Broken(std::move(parsed));
      parsed.segments.push_back(ToneSegment{0, PartTicks(NoteUnits(settings)), true});
    } else if (const std::optional<int> semitone = NoteSemitone(*command)) {
      AppendNote(*semitone, settings, parsed.segments);
    } else {
      return Broken(std::move(parsed));
    }
  }
  return parsed;
}

}  // namespace tavlo::sound
