#pragma once
// Music strings: the note language that PlayMusic reads, turned into the
// segments of tone and silence that the tone player queues. No I/O here.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavlo::sound {

// One stretch of tone or silence in the player's queue.
struct ToneSegment {
  int pitch = 0;               // whole Hz; 0 is silence
  std::uint16_t duration = 0;  // ticks
  bool counted = false;        // a note's tone part or a rest; a note's silent gap is not
  friend bool operator==(const ToneSegment&, const ToneSegment&) = default;
};

// The player's settings: one set for the whole program, never reset. Notes
// always sound with normal articulation: 7/8 tone, then 1/8 silent gap.
struct MusicSettings {
  int noteLength = 4;  // a note or rest lasts 1/noteLength of a whole note, 1..64
  int tempo = 120;
  int octave = 4;          // 0..6
  bool foreground = true;  // PlayMusic waits by the foreground rule
};

// The name the player's FatalError gives for a bad music string.
inline constexpr std::string_view kPlayMusicWhere = "PlayMusic";

// Pitch in whole Hz of a semitone (0 = C .. 11 = B) in an octave 0..6: the
// octave-6 pitch divided by 2^(6 - octave), halves going up.
int NotePitch(int semitone, int octave);
// Ticks that a part of `units` units lasts: units + units/2, at most 65535.
std::uint16_t PartTicks(int units);
// The units of one note or rest at the current tempo and length.
int NoteUnits(const MusicSettings& settings);

// What a music string says, read from left to right: the segments of its
// commands in order, and whether it broke the rules. A string that breaks
// them stops at the bad command, so `segments` holds those of the commands
// before it, and their settings have taken effect.
struct ParsedMusic {
  std::vector<ToneSegment> segments;
  bool illegal = false;
};

// Carries out the commands of `music` on `settings` and returns their
// segments, for the player to queue (and then report a bad string).
ParsedMusic ParseMusicString(std::string_view music, MusicSettings& settings);

}  // namespace tavlo::sound
