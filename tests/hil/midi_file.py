"""Standard MIDI Files for the scenarios to play with alsa-utils' aplaymidi,
written byte by byte: format 0, one track, one tick a millisecond, so that a
scenario's timings are the file's delta times as they are.

Its own check: python3 -B -m unittest discover -s tests/hil -p 'test_*.py'
"""

import struct

# 1000 ticks a quarter note at 1,000,000 microseconds a quarter note.
TICKS_PER_QUARTER = 1000
MICROSECONDS_PER_QUARTER = 1_000_000


def variable_length(value):
    """A delta time as the file holds it: seven bits a byte, most significant
    first, every byte but the last with its top bit set."""
    if not 0 <= value <= 0x0FFFFFFF:
        raise ValueError("a delta time takes 0 to 0x0FFFFFFF ticks, not %d" % value)
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def chunk(kind, data):
    return kind + struct.pack(">I", len(data)) + data


def port_prefix(port):
    """The meta-event that sends the messages after it to another port:
    aplaymidi's -p takes a list of ports, and this picks one by its index."""
    return b"\xff\x21\x01" + bytes([port])


def standard_midi_file(events):
    """The bytes of a format 0 file playing events, (time in ms from the
    start, MIDI message bytes or a meta-event as port_prefix makes it) in
    the order given. Every message is written with its status byte: no
    running status."""
    track = variable_length(0) + b"\xff\x51\x03" + MICROSECONDS_PER_QUARTER.to_bytes(3, "big")
    now = 0
    for when, message in events:
        if when < now:
            raise ValueError("events out of order: %d ms after %d ms" % (when, now))
        is_meta = message[:1] == b"\xff" and len(message) >= 3 and message[2] == len(message) - 3
        if not is_meta and (not message or not 0x80 <= message[0] <= 0xEF):
            raise ValueError("neither a channel message nor a meta-event: %r" % bytes(message))
        track += variable_length(when - now) + bytes(message)
        now = when
    track += variable_length(0) + b"\xff\x2f\x00"
    header = struct.pack(">HHH", 0, 1, TICKS_PER_QUARTER)
    return chunk(b"MThd", header) + chunk(b"MTrk", track)


def write_midi_file(path, events):
    with open(path, "wb") as f:
        f.write(standard_midi_file(events))
    return path
