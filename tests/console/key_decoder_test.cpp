/*
 * Checks that KeyDecoder turns the byte stream of a terminal into key events, whatever pieces the
 * bytes arrive in. Bytes go in through Feed and events come out of NextKey, which is handed the
 * time, so the tests play out timeouts without sleeping. Decode and Drain run the large table of
 * sequences through a fresh decoder in several chunk sizes. The later tests drive one decoder by
 * hand to check the Esc timeout, the size limits and Clear, where the order of feeds, reads and
 * times is what is being tested.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tavlo::console {

// Lets googletest print an event readably when a comparison fails. It is found through the
// namespace of KeyEvent, so it has to stand outside the unnamed namespace below.
void PrintTo(const KeyEvent& event, std::ostream* out) {
  // Indexed by the value of KeyEventKind, so the names must keep the order of the enum, and a new
  // kind needs a name here.
  static constexpr const char* kKinds[] = {"none", "key", "ignored", "report"};
  *out << kKinds[static_cast<int>(event.kind)];
  if (event.kind == KeyEventKind::kKey) {
    *out << "(";
    // Taken as unsigned char so that a byte such as 0x82 prints as 130 and not as a negative
    // number.
    for (unsigned char c : event.key) *out << ' ' << static_cast<int>(c);
    *out << " )";
  }
}

namespace {

using std::chrono::milliseconds;
using Events = std::vector<KeyEvent>;

// A fixed origin for the simulated time; the tests add milliseconds to it instead of asking the
// clock.
const KeyClock::time_point kStart{};

KeyEvent Char(char c) { return {KeyEventKind::kKey, std::string(1, c)}; }
// A key without a character is two bytes, a NUL and then its scan code. Codes over 127, such as
// 133 for F11, go through the cast to char and keep their bit pattern, so the comparison still
// holds.
KeyEvent Scan(int code) { return {KeyEventKind::kKey, std::string{'\0', static_cast<char>(code)}}; }
// These constants are built at run time in the order they are written, so they must stay above
// kRows, which copies them.
const KeyEvent kIgnored{KeyEventKind::kIgnored, {}};
const KeyEvent kReport{KeyEventKind::kReport, {}};
const KeyEvent kEsc = Char('\x1b');

// Everything the decoder hands out at this time, up to the first kNone.
Events Drain(KeyDecoder& decoder, KeyClock::time_point now) {
  Events events;
  // kNone means that nothing can be decided at this time: either no bytes are left or a sequence
  // is still unfinished. As the time stands still here, such a sequence stays held for a later
  // call.
  for (KeyEvent event = decoder.NextKey(now); event.kind != KeyEventKind::kNone;
       event = decoder.NextKey(now)) {
    events.push_back(event);
  }
  return events;
}

// Feeds the bytes in chunks 1 ms apart, then lets the Esc timeout pass.
Events Decode(std::string_view bytes, std::size_t chunk) {
  KeyDecoder decoder;
  KeyClock::time_point now = kStart;
  Events events;
  // The chunk must be at least 1, or the loop would not advance; substr shortens the last one.
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    decoder.Feed(bytes.substr(at, chunk));
    // Drained after each chunk, so that the decoder meets each partial sequence and has to hold it
    // rather than guess.
    for (const KeyEvent& event : Drain(decoder, now)) events.push_back(event);
    // One millisecond is well below the timeout, so a sequence split into single bytes still
    // counts as one.
    now += milliseconds(1);
  }
  // Now nothing more comes, and what is ambiguous gets decided: a lone Esc becomes the Esc key,
  // and an unfinished CSI is ignored.
  for (const KeyEvent& event : Drain(decoder, now + KeyDecoder::kEscTimeout))
    events.push_back(event);
  // Bytes left over here would leak into the next key.
  EXPECT_TRUE(decoder.Empty());
  return events;
}

struct Row {
  const char* name;
  // A std::string and not a C string, since Ctrl+2 sends a NUL.
  std::string bytes;
  Events expected;
};

// The number after the semicolon is one more than a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. ESC
// [1;5D thus has 5 - 1 = 4, Ctrl+Left, code 115, while 7 is Ctrl+Alt, which is ignored. Some pairs
// differ only slightly: [1;2R is Shift+F3 but [12;40R a cursor report, and [P is Delete but OP is
// F1. Literals such as "\x1b" "a" are split because the hex escape would otherwise swallow the
// next digit or letter.
const std::vector<Row> kRows = {
    // Characters.
    {"letter", "y", {Char('y')}},
    {"enter is CR", "\r", {Char('\r')}},
    {"ctrl+c", "\x03", {Char('\x03')}},
    {"byte 130", "\x82", {Char('\x82')}},
    {"backspace sends DEL", "\x7f", {Char('\b')}},
    {"ctrl+2 is NUL", std::string(1, '\0'), {Scan(3)}},
    {"lone esc after timeout", "\x1b", {kEsc}},
    {"esc esc", "\x1b\x1b", {kEsc, kEsc}},
    {"esc then alt+x",
     "\x1b\x1b"
     "x",
     {kEsc, Scan(45)}},
    // Cursor block, CSI and SS3 (xterm normal and application mode).
    {"up", "\x1b[A", {Scan(72)}},
    {"down", "\x1b[B", {Scan(80)}},
    {"right", "\x1b[C", {Scan(77)}},
    {"left", "\x1b[D", {Scan(75)}},
    {"home csi", "\x1b[H", {Scan(71)}},
    {"end csi", "\x1b[F", {Scan(79)}},
    {"up ss3", "\x1bOA", {Scan(72)}},
    {"left ss3", "\x1bOD", {Scan(75)}},
    {"home ss3", "\x1bOH", {Scan(71)}},
    {"end ss3", "\x1bOF", {Scan(79)}},
    // VT220, Linux console and rxvt numbered keys.
    {"home 1~", "\x1b[1~", {Scan(71)}},
    {"ins 2~", "\x1b[2~", {Scan(82)}},
    {"del 3~", "\x1b[3~", {Scan(83)}},
    {"end 4~", "\x1b[4~", {Scan(79)}},
    {"pgup 5~", "\x1b[5~", {Scan(73)}},
    {"pgdn 6~", "\x1b[6~", {Scan(81)}},
    {"home rxvt 7~", "\x1b[7~", {Scan(71)}},
    {"end rxvt 8~", "\x1b[8~", {Scan(79)}},
    // Function keys.
    {"f1 ss3", "\x1bOP", {Scan(59)}},
    {"f4 ss3", "\x1bOS", {Scan(62)}},
    {"f1 vt220", "\x1b[11~", {Scan(59)}},
    {"f5", "\x1b[15~", {Scan(63)}},
    {"f6", "\x1b[17~", {Scan(64)}},
    {"f10", "\x1b[21~", {Scan(68)}},
    {"f11", "\x1b[23~", {Scan(133)}},
    {"f12", "\x1b[24~", {Scan(134)}},
    {"f1 linux", "\x1b[[A", {Scan(59)}},
    {"f5 linux", "\x1b[[E", {Scan(63)}},
    // Modifier forms.
    {"shift+up as up", "\x1b[1;2A", {Scan(72)}},
    {"ctrl+left", "\x1b[1;5D", {Scan(115)}},
    {"ctrl+right", "\x1b[1;5C", {Scan(116)}},
    {"ctrl+end", "\x1b[1;5F", {Scan(117)}},
    {"ctrl+pgdn", "\x1b[6;5~", {Scan(118)}},
    {"ctrl+home", "\x1b[1;5H", {Scan(119)}},
    {"ctrl+pgup", "\x1b[5;5~", {Scan(132)}},
    {"shift+f1", "\x1b[1;2P", {Scan(84)}},
    {"shift+f3 not a cursor report", "\x1b[1;2R", {Scan(86)}},
    {"ctrl+f1", "\x1b[1;5P", {Scan(94)}},
    {"ctrl+f1 old ss3", "\x1bO5P", {Scan(94)}},
    {"alt+f1", "\x1b[1;3P", {Scan(104)}},
    {"meta+f1 as alt", "\x1b[1;9P", {Scan(104)}},
    {"ctrl+f10", "\x1b[21;5~", {Scan(103)}},
    {"alt+f10", "\x1b[21;3~", {Scan(113)}},
    {"shift+f11", "\x1b[23;2~", {Scan(135)}},
    {"shift+f12", "\x1b[24;2~", {Scan(136)}},
    {"ctrl+f11", "\x1b[23;5~", {Scan(137)}},
    {"ctrl+f12", "\x1b[24;5~", {Scan(138)}},
    {"alt+f11", "\x1b[23;3~", {Scan(139)}},
    {"alt+f12", "\x1b[24;3~", {Scan(140)}},
    // rxvt.
    {"rxvt shift+up", "\x1b[a", {Scan(72)}},
    {"rxvt ctrl+left", "\x1bOd", {Scan(115)}},
    {"rxvt ctrl+right", "\x1bOc", {Scan(116)}},
    {"rxvt shift+ins", "\x1b[2$", {Scan(82)}},
    {"rxvt ctrl+home", "\x1b[7^", {Scan(119)}},
    {"rxvt ctrl+f1", "\x1b[11^", {Scan(94)}},
    {"rxvt shift+f11", "\x1b[23$", {Scan(135)}},
    {"f13 is shift+f3", "\x1b[25~", {Scan(86)}},
    {"f20 is shift+f10", "\x1b[34~", {Scan(93)}},
    {"shift+tab", "\x1b[Z", {Scan(15)}},
    // Alt as Esc and a character.
    {"alt+n", "\x1bn", {Scan(49)}},
    {"alt+shift+n", "\x1bN", {Scan(49)}},
    {"alt+q", "\x1bq", {Scan(16)}},
    {"alt+p", "\x1bp", {Scan(25)}},
    {"alt+a",
     "\x1b"
     "a",
     {Scan(30)}},
    {"alt+l", "\x1bl", {Scan(38)}},
    {"alt+z", "\x1bz", {Scan(44)}},
    {"alt+m", "\x1bm", {Scan(50)}},
    {"alt+1",
     "\x1b"
     "1",
     {Scan(120)}},
    {"alt+9",
     "\x1b"
     "9",
     {Scan(128)}},
    {"alt+0",
     "\x1b"
     "0",
     {Scan(129)}},
    {"alt+minus", "\x1b-", {Scan(130)}},
    {"alt+equals", "\x1b=", {Scan(131)}},
    {"alt+shift+o alone", "\x1bO", {Scan(24)}},
    {"alt+shift+p", "\x1bP", {Scan(25)}},
    // The keypad in application mode.
    {"keypad 1", "\x1bOq", {Char('1')}},
    {"keypad enter", "\x1bOM", {Char('\r')}},
    // What the terminals send for Home, End, Insert, Delete and the function
    // keys, with modifiers, where it is not in the rows above.
    // xterm, VTE, alacritty, kitty (legacy mode) alike:
    {"xterm shift+home as home", "\x1b[1;2H", {Scan(71)}},
    {"xterm shift+end as end", "\x1b[1;2F", {Scan(79)}},
    {"xterm alt+home", "\x1b[1;3H", {kIgnored}},
    {"xterm shift+ins as ins", "\x1b[2;2~", {Scan(82)}},
    {"xterm shift+del as del", "\x1b[3;2~", {Scan(83)}},
    {"xterm ctrl+del", "\x1b[3;5~", {kIgnored}},
    {"xterm ctrl+ins", "\x1b[2;5~", {kIgnored}},
    {"xterm f2 ss3", "\x1bOQ", {Scan(60)}},
    {"xterm f3 ss3", "\x1bOR", {Scan(61)}},
    {"xterm alt+f2", "\x1b[1;3Q", {Scan(105)}},
    {"xterm ctrl+f3", "\x1b[1;5R", {Scan(96)}},
    {"xterm shift+f4", "\x1b[1;2S", {Scan(87)}},
    {"xterm f7", "\x1b[18~", {Scan(65)}},
    {"xterm f8", "\x1b[19~", {Scan(66)}},
    {"xterm f9", "\x1b[20~", {Scan(67)}},
    {"xterm shift+f5", "\x1b[15;2~", {Scan(88)}},
    {"xterm ctrl+f5", "\x1b[15;5~", {Scan(98)}},
    {"xterm alt+f5", "\x1b[15;3~", {Scan(108)}},
    {"xterm shift+f10", "\x1b[21;2~", {Scan(93)}},
    {"xterm ctrl+f6", "\x1b[17;5~", {Scan(99)}},
    {"xterm alt+f9", "\x1b[20;3~", {Scan(112)}},
    {"xterm ctrl+alt+f1", "\x1b[1;7P", {kIgnored}},
    {"xterm meta-sends-escape alt+y", "\x1by", {Scan(21)}},
    // xterm's 8-bit Alt in a UTF-8 locale: Alt+a is U+00E1, two bytes, each a character.
    {"xterm 8-bit alt+a", "\xc3\xa1", {Char('\xc3'), Char('\xa1')}},
    // kitty sends F3 with modifiers in the numbered form (its letter form is a cursor report).
    {"kitty f3 numbered", "\x1b[13~", {Scan(61)}},
    {"kitty shift+f3", "\x1b[13;2~", {Scan(86)}},
    {"kitty ctrl+f3", "\x1b[13;5~", {Scan(96)}},
    // urxvt: numbered function keys, $ for Shift, ^ for Ctrl, Alt as an Esc in front.
    {"urxvt f2", "\x1b[12~", {Scan(60)}},
    {"urxvt f4", "\x1b[14~", {Scan(62)}},
    {"urxvt shift+f1 is f11", "\x1b[23~", {Scan(133)}},
    {"urxvt shift+f4 is f14", "\x1b[26~", {Scan(87)}},
    {"urxvt shift+f5 is f15", "\x1b[28~", {Scan(88)}},
    {"urxvt shift+f8 is f18", "\x1b[32~", {Scan(91)}},
    {"urxvt shift+home", "\x1b[7$", {Scan(71)}},
    {"urxvt shift+end", "\x1b[8$", {Scan(79)}},
    {"urxvt shift+del", "\x1b[3$", {Scan(83)}},
    {"urxvt ctrl+end", "\x1b[8^", {Scan(117)}},
    {"urxvt ctrl+pgup", "\x1b[5^", {Scan(132)}},
    {"urxvt ctrl+del", "\x1b[3^", {kIgnored}},
    {"urxvt ctrl+f10", "\x1b[21^", {Scan(103)}},
    {"urxvt ctrl+f12", "\x1b[24^", {Scan(138)}},
    {"urxvt alt+f1", "\x1b\x1b[11~", {kIgnored}},
    {"urxvt alt+home", "\x1b\x1b[7~", {kIgnored}},
    // st: its own Delete and Insert; End numbered; modifiers as xterm.
    {"st delete", "\x1b[P", {Scan(83)}},
    {"st insert", "\x1b[4h", {Scan(82)}},
    {"st end", "\x1b[4~", {Scan(79)}},
    {"st shift+f1", "\x1b[1;2P", {Scan(84)}},
    {"st ctrl+f12", "\x1b[24;5~", {Scan(138)}},
    {"st delete then f1", "\x1b[P\x1bOP", {Scan(83), Scan(59)}},
    // Keys the table does not list: consumed whole.
    {"ctrl+up", "\x1b[1;5A", {kIgnored}},
    {"ctrl+down", "\x1b[1;5B", {kIgnored}},
    {"alt+left", "\x1b[1;3D", {kIgnored}},
    {"ctrl+shift+f1", "\x1b[1;6P", {kIgnored}},
    {"alt+enter", "\x1b\r", {kIgnored}},
    {"alt+backspace", "\x1b\x7f", {kIgnored}},
    {"alt+bracket", "\x1b[", {kIgnored}},
    {"rxvt alt+up", "\x1b\x1b[A", {kIgnored}},
    {"rxvt ctrl+up", "\x1bOa", {kIgnored}},
    {"keypad centre", "\x1b[E", {kIgnored}},
    {"unknown numbered key", "\x1b[99~", {kIgnored}},
    {"kitty key", "\x1b[97;5u", {kIgnored}},
    {"sub-parameters", "\x1b[1:2A", {kIgnored}},
    {"unknown ss3", "\x1bOz", {kIgnored}},
    {"csi broken off by CR", "\x1b[1\r", {kIgnored, Char('\r')}},
    {"csi broken off by esc", "\x1b[1\x1b[B", {kIgnored, Scan(80)}},
    // Not keys at all.
    {"bracketed paste", "\x1b[200~hi\x1b[201~", {kReport, Char('h'), Char('i'), kReport}},
    {"mouse x10", "\x1b[M !!x", {kReport, Char('x')}},
    {"mouse x10 with esc byte", "\x1b[M\x1b!!", {kReport}},
    {"mouse sgr press", "\x1b[<0;10;5M", {kReport}},
    {"mouse sgr release", "\x1b[<0;10;5m", {kReport}},
    {"mouse urxvt", "\x1b[32;10;5M", {kReport}},
    {"focus in", "\x1b[I", {kReport}},
    {"focus out", "\x1b[O", {kReport}},
    {"cursor position", "\x1b[12;40R", {kReport}},
    {"device attributes", "\x1b[?62;22c", {kReport}},
    {"mode report", "\x1b[?2004;1$y", {kReport}},
    {"osc with bel", "\x1b]11;rgb:0000/0000/0000\a", {kReport}},
    {"osc with st",
     "\x1b]11;rgb:0000/0000/0000\x1b\\"
     "x",
     {kReport, Char('x')}},
    // Several keys in one read keep their order.
    {"keys in a row",
     "3\x1b[A1\x1bOP\x1b[24;3~\x1b",
     {Char('3'), Scan(72), Char('1'), Scan(59), Scan(140), kEsc}},
};

// The result must not depend on how reads cut the input. Whole, the decoder sees what follows at
// once; byte by byte, it stops at each possible prefix; in pairs, a cut falls after ESC [ and an
// Esc can arrive together with the byte before it.
TEST(KeyDecoder, DecodesTerminalSequencesWholeAndSplit) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decode(row.bytes, row.bytes.size()), row.expected) << "fed whole";
    EXPECT_EQ(Decode(row.bytes, 1), row.expected) << "fed byte by byte";
    EXPECT_EQ(Decode(row.bytes, 2), row.expected) << "fed two bytes at a time";
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.NextKey(kStart).kind, KeyEventKind::kNone);
  // 25 ms of timeout less the 10 that have passed.
  EXPECT_EQ(decoder.TimeUntilDecision(kStart + milliseconds(10)), milliseconds(15));
  // The two calls pin the edge: at 24 ms the Esc is still held, at exactly 25 it is a key.
  EXPECT_EQ(decoder.NextKey(kStart + milliseconds(24)).kind, KeyEventKind::kNone);
  EXPECT_EQ(decoder.NextKey(kStart + milliseconds(25)), kEsc);
  EXPECT_TRUE(decoder.Empty());
  // With nothing held there is no decision to wait for, which is told apart from a wait of zero.
  EXPECT_EQ(decoder.TimeUntilDecision(kStart + milliseconds(25)), std::nullopt);
}

TEST(KeyDecoder, SequenceArrivingWithinTheTimeoutIsOneKey) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.NextKey(kStart).kind, KeyEventKind::kNone);
  decoder.Feed("[");
  EXPECT_EQ(decoder.NextKey(kStart + milliseconds(20)).kind, KeyEventKind::kNone);
  // The timeout counts silence: 40 ms after the Esc but 20 after the '['.
  decoder.Feed("1");
  EXPECT_EQ(decoder.NextKey(kStart + milliseconds(40)).kind, KeyEventKind::kNone);
  // 60 ms after the Esc, but only 20 after the 1 was seen at 40, so the sequence is still open.
  EXPECT_EQ(decoder.NextKey(kStart + milliseconds(60)).kind, KeyEventKind::kNone);
  decoder.Feed("~");
  // The four pieces together are ESC [1~, which is Home, code 71.
  EXPECT_EQ(decoder.NextKey(kStart + milliseconds(61)), Scan(71));
}

TEST(KeyDecoder, TimedOutSequenceIsSwallowedWhole) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[1;");
  EXPECT_EQ(decoder.NextKey(kStart).kind, KeyEventKind::kNone);
  // The unfinished start gives one ignored event, not an Esc key followed by [, 1 and ; as typed
  // characters.
  EXPECT_EQ(decoder.NextKey(kStart + KeyDecoder::kEscTimeout), kIgnored);
  decoder.Feed("5A");  // the rest, far too late: plain keys now
  EXPECT_EQ(Drain(decoder, kStart + milliseconds(100)), (Events{Char('5'), Char('A')}));
}

// A control sequence is taken to its final byte however long it is; from
// the size limit on, its bytes are dropped as they come instead of held.
TEST(KeyDecoder, OverlongSequencesAreTakenToTheirFinalByte) {
  std::string flood;  // 10 kB of parameter bytes
  while (flood.size() < 10000) flood += "1234";
  const std::string digits(10000, '7');
  // Each row expects exactly one ignored event for the overlong sequence, and then the bytes after
  // its end as ordinary keys. In the last row ESC, [ and kMaxSequence - 2 digits fill the limit
  // exactly, so the ~ is the first byte beyond it and must still be taken as the end, not as a
  // typed character.
  const struct {
    const char* name;
    std::string bytes;
    Events expected;
  } cases[] = {
      {"csi", "\x1b[" + flood + "~x", {kIgnored, Char('x')}},
      {"csi with intermediates", "\x1b[" + flood + "  Ax", {kIgnored, Char('x')}},
      {"parameters after intermediates break it off",
       "\x1b[" + flood + " 12",
       {kIgnored, Char('1'), Char('2')}},
      {"a control byte breaks it off", "\x1b[" + flood + "\r3", {kIgnored, Char('\r'), Char('3')}},
      {"an esc breaks it off", "\x1b[" + flood + "\x1b[B", {kIgnored, Scan(80)}},
      {"ss3 modifier digits", "\x1bO" + digits + "Px", {kIgnored, Char('x')}},
      {"one byte past the limit",
       "\x1b[" + std::string(KeyDecoder::kMaxSequence - 2, '1') + "~x",
       {kIgnored, Char('x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes, c.bytes.size()), c.expected) << "fed whole";
    // Over 10000 chunks of 1 ms the sequence lasts about ten seconds, far beyond the timeout,
    // which does not strike because the input never falls silent.
    EXPECT_EQ(Decode(c.bytes, 1), c.expected) << "fed byte by byte";
    EXPECT_EQ(Decode(c.bytes, 4096), c.expected) << "fed in reads of 4 kB";
  }

  KeyDecoder decoder;
  decoder.Feed("\x1b[" + flood);
  // The event comes as soon as the limit is passed, with neither a final byte nor a timeout.
  EXPECT_EQ(decoder.NextKey(kStart), kIgnored);
  for (int read = 0; read < 100; ++read) {
    decoder.Feed(flood);
    // An empty event: the sequence has been reported once, and its further bytes must not report
    // it again.
    EXPECT_EQ(decoder.NextKey(kStart), KeyEvent{});
    ASSERT_TRUE(decoder.Empty()) << "the rest is not held";
  }
  // Its rest may still come, until the input falls silent for the Esc timeout.
  EXPECT_TRUE(decoder.HoldsUnfinishedKey());
  // The last bytes were seen at kStart, so 5 of the 25 ms are gone.
  EXPECT_EQ(decoder.TimeUntilDecision(kStart + milliseconds(5)), milliseconds(20));
  decoder.Feed("12");
  // These two digits still belong to the sequence: they vanish, and they restart the silence at 20
  // ms.
  EXPECT_EQ(Drain(decoder, kStart + milliseconds(20)), Events{});
  // 20 + 25 = 45, so here the silence is long enough and the sequence is given up.
  EXPECT_EQ(Drain(decoder, kStart + milliseconds(45)), Events{});
  EXPECT_FALSE(decoder.HoldsUnfinishedKey());
  decoder.Feed("12");
  // The same two bytes are typed characters once the sequence has been given up.
  EXPECT_EQ(Drain(decoder, kStart + milliseconds(46)), (Events{Char('1'), Char('2')}));
}

// Bytes read late carry the time they arrived; the rest of an overlong
// sequence among them goes as it comes all the same, so that the keyboard,
// which reads while a key is unfinished, stops at the final byte.
TEST(KeyDecoder, TheRestOfAnOverlongSequenceGoesAsItComesWhenItsArrivalIsKnown) {
  const KeyClock::time_point typed = kStart;
  const KeyClock::time_point read = typed + milliseconds(500);
  KeyDecoder decoder;
  // With ESC and [ in front this is two bytes over the limit.
  decoder.Feed("\x1b[" + std::string(KeyDecoder::kMaxSequence, '1'), typed);
  EXPECT_EQ(decoder.NextKey(read), kIgnored);
  decoder.Feed("11", typed);
  // No NextKey has been called since the feed, so Feed itself must have dropped the bytes.
  EXPECT_TRUE(decoder.Empty()) << "the rest is not held";
  EXPECT_TRUE(decoder.HoldsUnfinishedKey());
  decoder.Feed("~", typed);
  // Feed also notices the end by itself; a caller that reads on while a key is unfinished can stop
  // here without asking for a key first.
  EXPECT_FALSE(decoder.HoldsUnfinishedKey()) << "the final byte ended it";
  decoder.Feed("x", typed);
  EXPECT_EQ(Drain(decoder, read), Events{Char('x')});
}

TEST(KeyDecoder, OverlongStringsAreReportedWithoutWaiting) {
  KeyDecoder decoder;
  // ESC and ] make up the two bytes subtracted, so the string reaches its limit exactly and has no
  // terminator.
  decoder.Feed("\x1b]" + std::string(KeyDecoder::kMaxStringSequence - 2, 'a'));
  // Asked at kStart with no time passed: the limit alone ends the wait. The result is a report and
  // not an ignored key, as for a string that is properly closed.
  EXPECT_EQ(decoder.NextKey(kStart), kReport);
  EXPECT_TRUE(decoder.Empty());
}

TEST(KeyDecoder, ClearDropsHeldBytes) {
  KeyDecoder decoder;
  decoder.Feed("ab\x1b[");
  EXPECT_EQ(decoder.NextKey(kStart), Char('a'));
  // Both the finished b and the open ESC [ are waiting at this point, and both must go.
  decoder.Clear();
  EXPECT_TRUE(decoder.Empty());
  // Had the ESC [ survived, this byte would complete it to the Up key, code 72, instead of being
  // the letter A.
  decoder.Feed("A");
  EXPECT_EQ(Drain(decoder, kStart + milliseconds(100)), Events{Char('A')});
}

}  // namespace
}  // namespace tavlo::console
