"""Pitches measured in rendered audio, in plain Python (the VM has no
numpy): the notes of a WAV file found by their loudness, and the frequency
of one partial found as the peak of a Hann-windowed Fourier transform,
searched finely between the transform's bins. On a steady tone of half a
second this is good to far less than a cent, which tunings need: their
steps are checked to within 3 cents."""

import array
import cmath
import math
import wave


def cents(ratio):
    return 1200.0 * math.log2(ratio)


def read_wav(path):
    """(sample rate, samples of the channels' mean, -1 to 1) of a 16-bit
    PCM WAV file."""
    with wave.open(path, "rb") as f:
        if f.getsampwidth() != 2:
            raise ValueError("%s: %d-byte samples, 16-bit expected" % (path, f.getsampwidth()))
        channels, rate = f.getnchannels(), f.getframerate()
        data = array.array("h", f.readframes(f.getnframes()))
    if array.array("h", [1]).tobytes() != b"\x01\x00":
        data.byteswap()  # WAV files are little-endian
    scale = 1.0 / (32768.0 * channels)
    return rate, [sum(data[i:i + channels]) * scale for i in range(0, len(data), channels)]


def note_spans(samples, rate, frame_s=0.01, floor=0.05, shortest_gap_s=0.05):
    """(start, end) sample indices of each stretch of sound: 10 ms frames
    whose level is above floor times the loudest frame's, with quieter
    gaps shorter than shortest_gap_s counted as sound."""
    frame = max(1, int(rate * frame_s))
    levels = [math.sqrt(sum(v * v for v in samples[i:i + frame]) / frame)
              for i in range(0, len(samples) - frame + 1, frame)]
    if not levels or max(levels) == 0.0:
        return []
    threshold = floor * max(levels)
    spans = []
    for index, level in enumerate(levels):
        if level < threshold:
            continue
        start, end = index * frame, (index + 1) * frame
        if spans and start - spans[-1][1] < shortest_gap_s * rate:
            spans[-1] = (spans[-1][0], end)
        else:
            spans.append((start, end))
    return spans


class Partial:
    """The magnitude of a Hann-windowed Fourier transform of one stretch
    of samples, at any frequency."""

    def __init__(self, samples, rate):
        n = len(samples)
        if n < 2:
            raise ValueError("too few samples to measure")
        self.rate = rate
        self.windowed = [v * (0.5 - 0.5 * math.cos(2.0 * math.pi * i / (n - 1))) for i, v in enumerate(samples)]
        # Frequencies closer than a bin apart share one peak of the transform.
        self.bin = rate / n

    def magnitude(self, hz):
        turn = cmath.exp(-2j * math.pi * hz / self.rate)
        z, total = 1.0 + 0j, 0j
        for v in self.windowed:
            total += v * z
            z *= turn
        return abs(total)

    def peak(self, low, high):
        """The frequency of the transform's highest peak between low and
        high (Hz): the best of a grid a quarter of a bin apart, then a
        golden-section search around it down to a thousandth of a hertz."""
        steps = max(2, int(math.ceil((high - low) / (self.bin / 4))))
        grid = [low + (high - low) * k / steps for k in range(steps + 1)]
        best = max(grid, key=self.magnitude)
        a, b = max(low, best - self.bin / 4), min(high, best + self.bin / 4)
        golden = (math.sqrt(5.0) - 1.0) / 2.0
        c, d = b - golden * (b - a), a + golden * (b - a)
        fc, fd = self.magnitude(c), self.magnitude(d)
        while b - a > 1e-3:
            if fc > fd:
                b, d, fd = d, c, fc
                c = b - golden * (b - a)
                fc = self.magnitude(c)
            else:
                a, c, fc = c, d, fd
                d = a + golden * (b - a)
                fd = self.magnitude(d)
        return (a + b) / 2.0


def frequency_near(samples, rate, guess, within_cents=50.0):
    """The frequency (Hz) of the strongest partial of samples within
    within_cents of guess."""
    spread = 2.0 ** (within_cents / 1200.0)
    return Partial(samples, rate).peak(guess / spread, guess * spread)
