"""The pitch measurement of the tuning scenarios against synthetic tones of
known frequency: it must be good to far less than the 3 cents the scenarios
allow."""

import math
import os
import random
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pitch import cents, frequency_near, note_spans, read_wav  # noqa: E402

RATE = 22050


def tone(hz, seconds, partials=(1.0,), noise=0.0, seed=1):
    """A tone with the given partial amplitudes (fundamental first), its
    phases scattered, with white noise of the given amplitude."""
    rng = random.Random(seed)
    phases = [rng.uniform(0, 2 * math.pi) for _ in partials]
    return [sum(a * math.sin(2 * math.pi * hz * (k + 1) * i / RATE + p)
                for k, (a, p) in enumerate(zip(partials, phases))) + rng.uniform(-noise, noise)
            for i in range(int(seconds * RATE))]


class PitchTest(unittest.TestCase):
    def test_frequency_of_a_tone_to_a_hundredth_of_a_cent(self):
        # Pure and rich tones, in tune and between the grid's bins, with the
        # guess up to 45 cents off; an organ-like tone whose second partial is
        # louder than its fundamental; and noise at a tenth of the signal.
        cases = [(261.6256, (1.0,), 0.0, 0), (277.0, (1.0,), 0.0, 40), (246.94, (1.0,), 0.0, -45),
                 (233.08 * 2 ** (-36.84 / 1200), (1.0,), 0.0, 20), (415.3, (0.4, 1.0, 0.3, 0.6), 0.0, -30),
                 (196.0, (1.0, 0.5, 0.25), 0.1, 10)]
        for hz, partials, noise, guess_cents in cases:
            with self.subTest(hz=hz, partials=partials, noise=noise):
                measured = frequency_near(tone(hz, 0.6, partials, noise), RATE, hz * 2 ** (guess_cents / 1200))
                self.assertLess(abs(cents(measured / hz)), 0.01, "%.4f Hz measured as %.4f Hz" % (hz, measured))

    def test_a_tone_outside_the_window_is_not_found_inside_it(self):
        # The strongest partial near the guess, never a louder one further off:
        # a fifth above, the window's own edge is as near as it gets.
        measured = frequency_near(tone(392.0, 0.5), RATE, 261.6256)
        self.assertGreater(abs(cents(measured / 392.0)), 600)

    def test_notes_found_by_their_sound_in_a_wav_file(self):
        # Two notes with silence between them, and a brief dip within the
        # first (a retrigger) that does not split it; written as FluidSynth
        # writes, 16-bit stereo.
        samples = ([0.0] * int(0.3 * RATE) + tone(220.0, 0.5) + [0.0] * int(0.03 * RATE) + tone(220.0, 0.5)
                   + [0.0] * int(0.6 * RATE) + [0.5 * v for v in tone(330.0, 1.0)] + [0.0] * int(0.4 * RATE))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "notes.wav")
            with wave.open(path, "wb") as f:
                f.setnchannels(2)
                f.setsampwidth(2)
                f.setframerate(RATE)
                f.writeframes(b"".join(int(v * 20000).to_bytes(2, "little", signed=True) * 2 for v in samples))
            rate, read = read_wav(path)
        self.assertEqual(rate, RATE)
        self.assertEqual(len(read), len(samples))
        self.assertAlmostEqual(max(read), max(samples) * 20000 / 32768, places=4)
        spans = note_spans(read, rate)
        self.assertEqual(len(spans), 2, spans)
        # To the 10 ms frame the loudness is measured in.
        for (start, end), (sounds, ends) in zip(spans, [(0.3, 1.33), (1.93, 2.93)]):
            self.assertAlmostEqual(start / RATE, sounds, delta=0.011)
            self.assertAlmostEqual(end / RATE, ends, delta=0.011)

    def test_silence_has_no_notes(self):
        self.assertEqual(note_spans([0.0] * RATE, RATE), [])


if __name__ == "__main__":
    unittest.main()
