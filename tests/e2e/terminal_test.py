#!/usr/bin/python3
"""tavlo played in a real terminal: an 80 x 25 tmux pane, keys typed with
send-keys and the screen read back with its colours.

Usage: TAVLO=path/to/tavlo terminal_test.py [TerminalTest.test_name ...]
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavlo_e2e as e2e  # noqa: E402
from tavlo_e2e import BLACK, LIGHT_GREY, WHITE, row_text, status_line  # noqa: E402

# Long enough for a slow, loaded machine; a round of n steps plays in about
# 0.5 + 0.25 n seconds.
TIMEOUT = 30.0
# Time given to the game to (wrongly) react to a key that it must ignore. The
# lone-Esc timeout of the keyboard is at most 50 ms.
IGNORE_GRACE = 0.4

# Keys that produce no character, by tmux name; every one must be ignored
# during the turn, and none may read as Esc (which would end the game).
EXTENDED_KEYS = [
    "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "IC", "DC",
    "F1", "F2", "F5", "F10", "F11", "F12", "S-F3", "C-F4", "C-Up", "C-Left",
    "M-a", "M-1", "M-Enter", "BTab",
]
# Character keys that are no pad keys.
CHARACTER_KEYS = ["C-c", "Space", "Enter", "Tab", "BSpace", "C-z", "C-s"]
OTHER_TEXT = "0567896abyYnN"


def blank_rows(grid, first, last):
    return all(row_text(grid, r).strip() == "" for r in range(first, last + 1))


class TerminalTest(unittest.TestCase):
    colour_mode = "truecolor"

    def setUp(self):
        self.program = os.environ.get("TAVLO") or self.fail("TAVLO is not set")
        self.pads = e2e.pad_digits(64)

    def game(self, colour_mode=None, args=()):
        return e2e.TmuxGame(self.program, args, colour_mode or self.colour_mode)

    # --- Checks ---------------------------------------------------------------

    def assert_colours(self, grid, row, first, last, fg, bg, mode, blanks=True):
        """Cells (row, first..last) show background bg and, unless blank,
        foreground fg: a blank's foreground cannot be seen. With `blanks`
        false, blanks are left out altogether: a renderer need not rewrite a
        blank that a clear in the same colours already left there."""
        exact = mode in ("truecolor", "tmux truecolor")
        for column in range(first, last + 1):
            cell = grid[row - 1][column - 1]
            if not blanks and cell.char == " ":
                continue
            where = f"row {row} column {column} ({cell!r})"
            if mode == "none":
                # No colour at all; a cell on a colour stands out in reverse video.
                self.assertEqual((cell.fg, cell.bg), (None, None), f"colours at {where}")
                self.assertEqual(cell.reverse, bg != BLACK, f"reverse video at {where}")
                continue
            self.assertEqual(e2e.game_colour(cell.bg), bg, f"background at {where}")
            if exact:
                self.assertEqual(cell.bg, ("rgb", *e2e.PALETTE[bg]), f"exact colour at {where}")
            if cell.char == " ":
                continue
            self.assertEqual(e2e.game_colour(cell.fg, cell.bold), fg, f"foreground at {where}")
            if mode == "8":  # the 8 colours alone, the bright ones by bold
                self.assertLess(cell.fg[1], 8, f"an 8-colour foreground at {where}")
            if exact:
                self.assertEqual(cell.fg, ("rgb", *e2e.PALETTE[fg]), f"exact colour at {where}")

    def assert_text_row(self, grid, row, text, fg, bg, mode):
        self.assertEqual(row_text(grid, row), text.ljust(e2e.COLUMNS), f"row {row}")
        if text:
            self.assert_colours(grid, row, 1, len(text), fg, bg, mode, blanks=False)

    def assert_clean_end(self, game, cursor_row, cursor_column):
        """Exit status 0, the terminal's settings as before, the cursor shown."""
        self.assertEqual(game.wait_for_end(TIMEOUT), 0, "exit status")
        before, after = game.stty_settings()
        self.assertTrue(before, "stty -g before the game")
        self.assertEqual(after, before, "terminal settings after the game")
        self.assertEqual(game.cursor(), (True, cursor_row, cursor_column),
                         "cursor (shown, row, column) after the game")

    def assert_still_waiting(self, game, expected_grid_rows):
        """After a grace period the game still runs and shows the same rows."""
        time.sleep(IGNORE_GRACE)
        self.assertIsNone(game.exit_status(), "the game ended on a key it must ignore")
        grid = game.screen()
        for row, text in expected_grid_rows.items():
            self.assertEqual(row_text(grid, row), text.ljust(e2e.COLUMNS), f"row {row}")

    def label_shown(self, grid):
        """The pad digit whose label row 2 shows, checked in place and colour;
        None when row 2 is blank or only part of a label is drawn yet."""
        row = row_text(grid, 2)
        if row.strip() == "":
            return None
        digit = row.strip()
        if digit not in "1234" or len(digit) != 1:
            self.fail(f"row 2 shows {row.rstrip()!r} during playback")
        pad = int(digit)
        column = 3 * pad - 2
        if row != (" " * (column - 1) + f" {digit} ").ljust(e2e.COLUMNS):
            return None  # drawn halfway, or the screen is being cleared
        self.assert_colours(grid, 2, column, column + 2, BLACK, pad, self.colour_mode)
        return digit

    def wait_for_turn(self, game, score, length, seen=None):
        """Waits for the turn's status line with rows 2 to 25 blank; labels seen
        on the way (during playback) are appended to `seen`."""
        expected = status_line(score, length).ljust(e2e.COLUMNS)

        was_cleared = True  # row 2 was blank (or half drawn) at the last look

        def at_turn(grid):
            nonlocal was_cleared
            if not seen and row_text(grid, 2).rstrip() == e2e.TITLE_ROWS[2]:
                return False  # the title is still up: the key is not taken yet
            if seen is not None:
                digit = self.label_shown(grid)
                if digit and (was_cleared or seen[-1] != digit):
                    seen.append(digit)
                was_cleared = digit is None
            return row_text(grid, 1) == expected and blank_rows(grid, 2, e2e.ROWS)

        return game.wait_for_screen(at_turn, f"the turn with {expected.rstrip()!r}", TIMEOUT)

    def play_turn(self, game, keys, score, length):
        """Types right keys of a round of `length` steps one by one, each after
        the status line has taken the key before it; returns the new score."""
        for step, key in enumerate(keys, 1):
            game.type_text(key)
            if step < length:
                game.wait_for_row(1, status_line(score + step, length), TIMEOUT)
        return score + len(keys)

    def assert_title(self, game, mode):
        grid = game.wait_for_row(5, e2e.TITLE_ROWS[5], TIMEOUT)
        for row in range(1, e2e.ROWS + 1):
            self.assert_text_row(grid, row, e2e.TITLE_ROWS.get(row, ""), LIGHT_GREY, BLACK, mode)
        self.assertFalse(game.cursor()[0], "cursor hidden while the game runs")

    # --- Scenarios ------------------------------------------------------------

    def title_then_escape(self, mode):
        with self.game(mode) as game:
            self.assert_title(game, mode)
            game.press("Escape")  # any key begins, Esc included
            grid = self.wait_for_turn(game, 0, 1)
            self.assert_text_row(grid, 1, status_line(0, 1), WHITE, BLACK, mode)
            self.assertEqual(status_line(0, 1), "Score: 0   Sequence: 1 ")
            game.press("Escape")  # Esc during the turn ends the game at once
            self.assert_clean_end(game, 2, 1)
            grid = game.screen()
            self.assert_text_row(grid, 1, status_line(0, 1), WHITE, BLACK, mode)
            self.assertTrue(blank_rows(grid, 2, e2e.ROWS), "screen after Esc")

    def test_title_and_escape_truecolor(self):
        self.title_then_escape("truecolor")

    def test_title_and_escape_256_colours(self):
        self.title_then_escape("256")

    def test_title_and_escape_16_colours(self):
        self.title_then_escape("16")

    def colours_through_a_round(self, mode):
        """The title, round 1's pad during the playback, the turn's status
        line and the end, each in its colours as the mode shows them."""
        self.colour_mode = mode  # label_shown checks the labels in it
        with self.game(mode) as game:
            self.assert_title(game, mode)
            game.type_text("x")
            seen = []
            grid = self.wait_for_turn(game, 0, 1, seen)
            self.assertEqual(seen, [self.pads[0]], "the pad shown during the playback")
            self.assert_text_row(grid, 1, status_line(0, 1), WHITE, BLACK, mode)
            game.press("Escape")
            self.assert_clean_end(game, 2, 1)

    def test_colours_in_tmux_with_its_own_term(self):
        self.colours_through_a_round("tmux truecolor")

    def test_colours_in_gnu_screen_with_an_inherited_colorterm(self):
        self.colours_through_a_round("screen truecolor")

    def test_colours_in_gnu_screen(self):
        self.colours_through_a_round("screen")

    def test_colours_of_the_linux_console(self):
        self.colours_through_a_round("8")

    def test_no_colours_for_vt100(self):
        self.colours_through_a_round("none")

    def test_rounds_played_right_then_lost_then_n(self):
        rounds_right, lost_round, lost_step = 3, 4, 2
        seen = []
        with self.game() as game:
            game.wait_for_row(5, e2e.TITLE_ROWS[5], TIMEOUT)
            game.type_text("x")
            score = 0
            for length in range(1, rounds_right + 1):
                self.wait_for_turn(game, score, length, seen)
                score = self.play_turn(game, self.pads[:length], score, length)
            self.wait_for_turn(game, score, lost_round, seen)
            score = self.play_turn(game, self.pads[:lost_step - 1], score, lost_round)
            game.type_text(e2e.wrong_pad(self.pads[lost_step - 1]))

            expected_score = lost_round * (lost_round - 1) // 2 + lost_step - 1
            self.assertEqual(score, expected_score)
            game_over = {1: status_line(expected_score, lost_round), 2: "*BLECH*",
                         3: "Play again?"}
            self.assertEqual(game_over[1], "Score: 7   Sequence: 4 ")
            grid = game.wait_for_row(3, "Play again?", TIMEOUT)
            for row in range(1, e2e.ROWS + 1):
                self.assert_text_row(grid, row, game_over.get(row, ""), WHITE, BLACK,
                                     self.colour_mode)

            # Esc, pad keys and other keys do not answer the question.
            game.press("Escape")
            self.assert_still_waiting(game, game_over)
            game.press("Up", "F1")
            game.type_text("x1 ")
            self.assert_still_waiting(game, game_over)
            game.type_text("n")
            self.assert_clean_end(game, 4, 1)
            grid = game.screen()
            for row in range(1, e2e.ROWS + 1):
                self.assertEqual(row_text(grid, row), game_over.get(row, "").ljust(e2e.COLUMNS))

        # Every label caught on the way to a turn was in place and colour (checked
        # as it was seen), and they came in the order the game shows them: the
        # last key of the round before, then the playback.
        self.assertTrue(seen, "no pad label was seen during four playbacks")
        shown = "".join(self.pads[max(n - 2, 0):n - 1] + self.pads[:n]
                        for n in range(1, lost_round + 1))
        self.assertTrue(is_subsequence(seen, shown),
                        f"labels {''.join(seen)} out of the order {shown}")

    def test_replay_with_y_goes_on_with_the_same_series(self):
        with self.game() as game:
            game.wait_for_row(5, e2e.TITLE_ROWS[5], TIMEOUT)
            game.type_text("x")
            # Game 1 draws pads[0] and is lost at once.
            self.wait_for_turn(game, 0, 1)
            game.type_text(e2e.wrong_pad(self.pads[0]))
            game.wait_for_row(3, "Play again?", TIMEOUT)
            self.assertEqual(row_text(game.screen(), 1).rstrip(), status_line(0, 1).rstrip())
            game.type_text("y")

            # Game 2 starts at once with score 0, no title, and pads[1], pads[2], ...
            grid = self.wait_for_turn(game, 0, 1)
            self.assertNotIn("Press a key", "".join(row_text(grid, r) for r in range(1, 26)))
            score = self.play_turn(game, self.pads[1:2], 0, 1)
            self.wait_for_turn(game, score, 2)
            score = self.play_turn(game, self.pads[1:3], score, 2)
            self.wait_for_turn(game, score, 3)
            game.type_text(e2e.wrong_pad(self.pads[1]))
            grid = game.wait_for_row(3, "Play again?", TIMEOUT)
            self.assertEqual(row_text(grid, 1).rstrip(), status_line(3, 3).rstrip())
            game.type_text("Y")

            # Game 3 goes on with pads[4].
            self.wait_for_turn(game, 0, 1)
            score = self.play_turn(game, self.pads[4:5], 0, 1)
            self.wait_for_turn(game, score, 2)
            game.press("Escape")
            self.assert_clean_end(game, 2, 1)

    def test_keys_typed_during_playback_are_taken_in_the_turn(self):
        with self.game() as game:
            game.wait_for_row(5, e2e.TITLE_ROWS[5], TIMEOUT)
            game.type_text("x")
            game.wait_for_row(5, "", TIMEOUT)  # round 1 is playing back
            # The keys of rounds 1 and 2 and a wrong first key of round 3, all
            # typed ahead: each turn takes them in order as it comes.
            game.type_text(self.pads[:1] + self.pads[:2] + e2e.wrong_pad(self.pads[0]))
            grid = game.wait_for_row(3, "Play again?", TIMEOUT)
            self.assertEqual(row_text(grid, 1).rstrip(), status_line(3, 3).rstrip())
            game.type_text("n")
            self.assert_clean_end(game, 4, 1)

    def test_esc_typed_during_playback_counts_as_typed_then(self):
        with self.game() as game:
            game.wait_for_row(5, e2e.TITLE_ROWS[5], TIMEOUT)
            game.type_text("x")
            game.wait_for_row(5, "", TIMEOUT)  # round 1 is playing back
            # Far apart, as a player types them: an Esc and then the right pad,
            # not one Alt key. The Esc ends the game at the turn.
            game.press("Escape")
            time.sleep(0.4)
            game.type_text(self.pads[0])
            self.assert_clean_end(game, 2, 1)

    def test_esc_then_y_typed_while_the_wrong_note_sounds_plays_again(self):
        with self.game() as game:
            game.wait_for_row(5, e2e.TITLE_ROWS[5], TIMEOUT)
            game.type_text("x")
            self.wait_for_turn(game, 0, 1)
            game.type_text(e2e.wrong_pad(self.pads[0]))
            # While the wrong pad sounds: an Esc, which the question ignores,
            # then "y" after more than the Esc timeout.
            game.press("Escape")
            time.sleep(0.06)
            game.type_text("y")
            # Game 2 takes its first pad, typed ahead.
            game.type_text(self.pads[1])
            self.wait_for_turn(game, 1, 2)
            game.press("Escape")
            self.assert_clean_end(game, 2, 1)

    def test_keys_other_than_pads_are_ignored_during_the_turn(self):
        with self.game() as game:
            game.wait_for_row(5, e2e.TITLE_ROWS[5], TIMEOUT)
            game.press("Enter")
            self.wait_for_turn(game, 0, 1)
            waiting = {1: status_line(0, 1), 2: "", 3: ""}
            for key in EXTENDED_KEYS:
                game.press(key)
            self.assert_still_waiting(game, waiting)
            game.press(*CHARACTER_KEYS)
            game.type_text(OTHER_TEXT)
            self.assert_still_waiting(game, waiting)
            # The game still waits for this very step: the right pad scores.
            self.play_turn(game, self.pads[:1], 0, 1)
            self.wait_for_turn(game, 1, 2)
            game.press("Escape")
            self.assert_clean_end(game, 2, 1)


def is_subsequence(items, sequence):
    position = 0
    for item in items:
        position = sequence.find(item, position)
        if position < 0:
            return False
        position += 1
    return True


if __name__ == "__main__":
    unittest.main()
