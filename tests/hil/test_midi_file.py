"""The Standard MIDI File writer against files written out by hand."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from midi_file import port_prefix, standard_midi_file, variable_length  # noqa: E402


class MidiFileTest(unittest.TestCase):
    def test_delta_times_as_the_file_format_gives_them(self):
        # The worked examples of variable-length quantities published with the
        # Standard MIDI File format, including its four-byte limit.
        cases = {0: "00", 0x40: "40", 0x7F: "7f", 0x80: "8100", 0x2000: "c000", 0x3FFF: "ff7f",
                 0x4000: "818000", 0x100000: "c08000", 0x1FFFFF: "ffff7f", 0x200000: "81808000",
                 0x0FFFFFFF: "ffffff7f"}
        for value, expected in cases.items():
            self.assertEqual(variable_length(value).hex(), expected, "delta time %#x" % value)
        for wrong in (-1, 0x10000000):
            with self.assertRaises(ValueError):
                variable_length(wrong)

    def test_a_whole_file(self):
        data = standard_midi_file([(0, b"\x90\x3c\x64"), (200, b"\x80\x3c\x40"), (200, b"\xbf\x7b\x00")])
        self.assertEqual(data.hex(" "), " ".join([
            "4d 54 68 64", "00 00 00 06", "00 00", "00 01", "03 e8",  # MThd: format 0, one track, 1000 a quarter
            "4d 54 72 6b", "00 00 00 18",  # MTrk and its 24 bytes
            "00 ff 51 03 0f 42 40",  # a quarter note lasts one second: a tick is a millisecond
            "00 90 3c 64", "81 48 80 3c 40", "00 bf 7b 00",  # 200 ms as two bytes, then no wait
            "00 ff 2f 00"]))  # the end of the track

    def test_a_port_prefix_before_a_message(self):
        data = standard_midi_file([(5, port_prefix(1)), (5, b"\x9f\x00\x64")])
        self.assertTrue(data.endswith(bytes.fromhex("05 ff 21 01 01 00 9f 00 64 00 ff 2f 00")))

    def test_refuses_what_it_cannot_write(self):
        for events in ([(10, b"\x90\x3c\x64"), (5, b"\x80\x3c\x00")], [(0, b"\x3c\x64")], [(0, b"\xf0\x7e\xf7")],
                       [(0, b"")], [(0, b"\xff\x21\x02\x01")]):
            with self.assertRaises(ValueError):
                standard_midi_file(events)


if __name__ == "__main__":
    unittest.main()
