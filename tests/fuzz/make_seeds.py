#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/.

The seeds are committed; run this again only to change them. Settings files are
written in the shape the program saves them in; device inputs are a settings
header (see DeviceReportsFuzzer.cpp) followed by operations: 64-byte input
reports that play short phrases (a touch, a chord, overlapping touches in the
mono modes, stolen channels, sliders and the transposition buttons), and the
changes a player makes from the window while pads are held, the controller
pulled out and connected again. MIDI input inputs are a settings header (see
MidiInputFuzzer.cpp) followed by operations: MIDI bytes written into the
input (notes on echo and direct channels, All Notes Off, SysEx, running status,
real-time bytes in between) among touches, buttons, settings changes and Panic.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------
# Settings files

def settings_file(**overrides):
    root = dict(fastVel=1, channel=1, pollInterval=1, editMode=1, thin="1.0",
                slider0CC=2, slider1CC=5, numMultiChannels=8, expressionMode=1,
                ccToUse=-1, hirescc=0, exprOut=1, ledPavixModeIso=0, upLeft=5,
                upRight=7, settingModeIso=1, ledPavixModeArb=0, settingModeArb=1)
    root.update(overrides.pop("root", {}))
    iso_notes = [30 + (p // 8) * 6 + (p % 8) * 2 if p < 48 else 0 for p in range(50)]
    children = [
        ("isoNote", overrides.get("isoNote", iso_notes)),
        ("padLedArrayIso", [p % 3 if p < 48 else 0 for p in range(50)]),
        ("pitchClassLedArrayIso", [2 if i == 3 else (1 if i in (5, 7, 8, 10, 12, 2) else 0) for i in range(14)]),
        ("midiNoteLedArrayIso", [0] * 128),
        ("arbNote", [48 + p if p < 48 else 0 for p in range(50)]),
        ("padLedArrayArb", [0] * 50),
        ("pitchClassLedArrayArb", [1 if i == 3 else 0 for i in range(14)]),
        ("midiNoteLedArrayArb", [2 if n == 60 else 0 for n in range(128)]),
        ("mapGraph", overrides.get("mapGraph", ["%.1f" % (i * 127 // 209) for i in range(210)])),
    ]
    nodes = overrides.get("nodes", [(0, 0), (52.5, 0.25), (105, 0.5), (157.5, 0.75), (210, 1)])
    text = ['<?xml version="1.0" encoding="UTF-8"?>', "", "<dataTree " + " ".join('%s="%s"' % kv for kv in root.items()) + ">"]
    for name, values in children:
        text.append("  <%s %s/>" % (name, " ".join('i%d="%s"' % (i, v) for i, v in enumerate(values))))
    padded = list(nodes) + [(0, 0)] * (10 - len(nodes))
    attributes = ['numNodes="%d"' % len(nodes)]
    for i, (x, y) in enumerate(padded):
        attributes += ['x%d="%s"' % (i, repr(float(x))), 'y%d="%s"' % (i, repr(float(y)))]
    text.append("  <lineGraphNodes %s/>" % " ".join(attributes))
    text.append("</dataTree>")
    return ("\n".join(text) + "\n").encode()


write("settings_file", "defaults.pavix", settings_file())
write("settings_file", "free-layout-drag-mapper.pavix",
      settings_file(root=dict(editMode=4, expressionMode=3, ccToUse=11, hirescc=1, thin="0.2",
                              numMultiChannels=16, ledPavixModeArb=2, settingModeArb=3, fastVel=0),
                    nodes=[(0, 0), (30, 0.9), (210, 0.1)]))
write("settings_file", "ten-nodes.pavix",
      settings_file(nodes=[(i * 21.0 + (i == 9) * 21.0, (i % 3) / 2.0) for i in range(10)]))
write("settings_file", "out-of-range-channel.pavix", settings_file(root=dict(channel=17)))
write("settings_file", "wrong-root.pavix", b'<?xml version="1.0" encoding="UTF-8"?>\n<settings channel="1"/>\n')
write("settings_file", "doctype.pavix", b'<?xml version="1.0"?>\n<!DOCTYPE dataTree [<!ENTITY a "aa">]>\n<dataTree channel="&a;"/>\n')
write("settings_file", "missing-children.pavix", b'<?xml version="1.0" encoding="UTF-8"?>\n<dataTree fastVel="1" channel="3"/>\n')
write("settings_file", "not-xml.pavix", b"\x00\xff<<dataTree")

# What the fuzzers found once, kept so every run tries them again.
write("settings_file", "nan-in-unused-node.pavix", settings_file().replace(b'x9="0.0"', b'x9="nan"'))
write("settings_file", "processing-instruction.pavix",
      b'<?xml version="1.0" encoding="UTF-8"?>\n<dataTree channel="1"><?x?>text</dataTree>\n')

# ---------------------------------------------------------------------------
# Device reports

PADS, BUTTONS = 48, 4


def header(poly=1, expression=1, fast=1, thin=3, cc=7, hires=0, multi=8, channel=1,
           slider0=1, slider1=7, exp_out=1, up_left=5, up_right=7, free=0, curve=0, leds=0):
    return bytes([poly - 1, expression - 1, fast, thin, cc, hires, multi - 2, channel - 1,
                  slider0, slider1, exp_out, up_left + 12, up_right + 12, free, curve, leds])


def report(pads=None, buttons=None, sliders=(0xFFFF, 0xFFFF)):
    pads, buttons = pads or {}, buttons or {}
    data = bytearray(64)
    for p in range(PADS):
        data[1 + p] = pads.get(p, 0) ^ 0x80
    for b in range(BUTTONS):
        data[1 + PADS + b] = buttons.get(b, 0) ^ 0x80
    for s, position in enumerate(sliders):
        data[53 + 2 * s] = (position & 0xFF) ^ 0x80
        data[54 + 2 * s] = ((position >> 8) & 0xFF) ^ 0x80
    return bytes(data)


# The operations of DeviceReportsFuzzer.cpp: an operation byte, then its arguments.
def raw(data):
    return bytes([0, len(data)]) + data


def play(*reports):
    return b"".join(raw(r) for r in reports)


def pad(p, value):
    return bytes([1, p, value])


LET_GO_OF_EVERYTHING = bytes([2, 0])


def channel(c):
    return bytes([5, c - 1])


def expression_mode(m):
    return bytes([6, m - 1])


def poly_mono(m, emptied_at_once=True):
    return bytes([7, (m - 1) | (0x80 if emptied_at_once else 0)])


def channel_count(n):
    return bytes([8, n - 2])


VELOCITY_MODE = bytes([9, 0])


def transpose(which):  # 0 octave down, 1 octave up, 2 semitone down, 3 semitone up
    return bytes([10, which])


def free_pad_note(p, note):
    return bytes([11, 0, p, note])


OTHER_LAYOUT = bytes([11, 1])


def load_session(i):
    return bytes([12, i])


PANIC = bytes([13, 0])
PULL_THE_CABLE = bytes([14, 1])
DISCONNECT = bytes([14, 0])
CONNECT = bytes([15, 0])


touch = play(report({0: 60}), report({0: 105}), report({0: 180}), report({0: 120}), report())
chord = play(report({0: 40}), report({0: 90, 4: 30}), report({0: 120, 4: 100, 9: 20}),
             report({0: 130, 4: 100, 9: 150}), report({4: 60, 9: 150}), report({9: 10}), report())
overlap = play(report({0: 100}), report({0: 100, 1: 100}), report({0: 100, 1: 110, 2: 90}),
               report({0: 100, 1: 110}), report({0: 100}), report())
retouch = play(report({0: 100, 1: 80}), report({1: 80}), report({0: 70, 1: 80}), report({0: 70}), report())

write("device_reports", "touch-poly-aftertouch", header() + touch)
write("device_reports", "chord-cc-one-channel", header(expression=2, cc=0, thin=0) + chord)
write("device_reports", "chord-multi-channel-steals", header(expression=3, multi=2, cc=6, hires=1) + chord)
write("device_reports", "mono-legato", header(poly=2, expression=2) + overlap)
write("device_reports", "mono-retrig-device-velocity", header(poly=3, fast=0) + overlap + retouch)
write("device_reports", "mono-legato-multi-channel", header(poly=2, expression=3, multi=3, fast=0) + retouch + overlap)
write("device_reports", "transpose-while-held",
      header() + play(report({0: 100}), report({0: 100}, {1: 90}), report({0: 100}, {1: 90}),
                      report({0: 100}), report({0: 100}, {2: 50}), report({0: 100}), report()))
write("device_reports", "sliders-porta",
      header(slider1=7) + play(report(sliders=(0, 0xFFFF)), report(sliders=(2048, 4095)),
                               report(sliders=(4095, 100)), report(sliders=(4096, 0xFFFF)), report()))
write("device_reports", "free-layout-inverted-mapper",
      header(free=1, curve=0b101, leds=1, expression=2, cc=7) + chord)
write("device_reports", "wide-iso-layout", header(up_left=12, up_right=12) + play(report({47: 200, 40: 100}), report()))
write("device_reports", "short-and-garbage", header(fast=0) + play(report({3: 90})[:40], bytes(range(64)), report()))

# The window's changes while pads are held, and the controller lost.
held = pad(0, 150) + pad(9, 120)
write("device_reports", "base-channel-while-held", header() + held + channel(6) + pad(0, 200) + pad(3, 120)
      + LET_GO_OF_EVERYTHING)
write("device_reports", "mode-changes-while-held",
      header() + held + poly_mono(3) + pad(0, 0) + pad(2, 120) + poly_mono(2, False) + pad(4, 120)
      + poly_mono(1) + LET_GO_OF_EVERYTHING)
write("device_reports", "expression-and-channel-count-while-held",
      header(expression=3) + held + pad(1, 130) + channel_count(2) + pad(2, 120) + expression_mode(1)
      + VELOCITY_MODE + pad(1, 0) + pad(3, 110) + LET_GO_OF_EVERYTHING)
write("device_reports", "panic-then-retouch", header(poly=2) + held + PANIC + pad(0, 180) + pad(9, 160)
      + LET_GO_OF_EVERYTHING)
write("device_reports", "layout-edits-while-held",
      header() + held + transpose(1) + free_pad_note(9, 70) + OTHER_LAYOUT + pad(5, 120) + transpose(2)
      + LET_GO_OF_EVERYTHING)
write("device_reports", "session-loaded-while-held", header() + held + load_session(0) + pad(2, 120)
      + load_session(2) + pad(0, 0) + LET_GO_OF_EVERYTHING)
write("device_reports", "unplugged-while-held", header(expression=3, multi=2) + held + pad(2, 120)
      + PULL_THE_CABLE + pad(9, 0) + CONNECT + pad(4, 120) + DISCONNECT + CONNECT + LET_GO_OF_EVERYTHING)

# ---------------------------------------------------------------------------
# MIDI input

def input_header(direct=16, expression=1, members=15, fast=1, up_left=5, up_right=7, free=0, leds=0):
    return bytes([direct, expression - 1, members - 1, fast, up_left + 12, up_right + 12, free, leds])


# The operations of MidiInputFuzzer.cpp: an operation byte, then its arguments.
def midi_in(*messages):
    data = b"".join(bytes(m) for m in messages)
    assert len(data) < 64
    return bytes([0, len(data)]) + data


def note_on(channel, note, velocity):
    return [0x90 | (channel - 1), note, velocity]


def note_off(channel, note):
    return [0x80 | (channel - 1), note, 0]


def cc(channel, number, value=0):
    return [0xB0 | (channel - 1), number, value]


def in_pad(p, value):
    return bytes([2, p, value])


def in_button(b, pressed):
    return bytes([3, b, 200 if pressed else 0])


IN_LET_GO = bytes([4, 0])


def in_direct(channel):
    return bytes([5, channel])


def in_expression(mode):
    return bytes([6, mode - 1])


def in_members(n):
    return bytes([6, 0x80 | (n - 1)])


def in_transpose(which):  # 0 octave down, 1 octave up, 2 semitone down, 3 semitone up
    return bytes([7, which])


IN_OTHER_LAYOUT = bytes([7, 0x80])
IN_PANIC = bytes([8, 0])
IN_PASS = bytes([9, 0])

write("midi_input", "lesson-and-drums",
      input_header() + midi_in(note_on(1, 60, 100), note_on(1, 64, 30), note_on(16, 5, 100), note_on(16, 49, 127))
      + midi_in(note_on(10, 36, 90), cc(10, 121), cc(10, 123)) + in_pad(3, 150) + IN_PASS
      + midi_in(cc(16, 123), note_off(1, 60)) + IN_LET_GO + midi_in(cc(1, 123)))
write("midi_input", "mpe-zone-over-the-direct-channel",
      input_header(expression=5) + in_pad(0, 150) + in_pad(1, 150)
      + midi_in(note_on(16, 40, 100), note_on(2, 41, 50), note_on(16, 7, 70)) + in_members(14)
      + midi_in(note_on(16, 7, 70), note_off(16, 40)) + in_expression(1) + midi_in(cc(16, 123)) + IN_LET_GO)
write("midi_input", "direct-channel-moves",
      input_header(direct=16) + midi_in(note_on(16, 10, 100), note_on(5, 62, 100)) + in_direct(5)
      + midi_in(note_on(16, 62, 20), note_on(5, 11, 100)) + in_direct(0) + midi_in(note_on(5, 11, 0))
      + in_direct(1) + midi_in(cc(5, 123), cc(1, 123)))
write("midi_input", "panic-while-lit-and-held",
      input_header(fast=0) + in_pad(4, 180) + midi_in(note_on(3, 50, 100), note_on(16, 47, 100), note_on(16, 51, 10))
      + IN_PANIC + midi_in(note_on(4, 50, 20)) + IN_PASS + midi_in(note_off(3, 50)) + IN_LET_GO)
write("midi_input", "sysex-running-status-and-realtime",
      input_header(direct=3) + midi_in([0xF0, 0x7D] + list(range(20)) + [0xF7], [0x93, 60, 100, 61, 100, 0xF8, 62, 0])
      + midi_in([0xF0, 1, 2, 3], [0x9F, 3, 100], [0xFE], [0xB2, 123], [0xC0, 5], [0xE0, 0, 64])
      + midi_in([0x93, 200 & 0x7F, 90], [0x80], [0xF7], note_on(3, 127, 127)) + IN_PASS)
write("midi_input", "transposed-and-switched-while-lit",
      input_header(free=1, leds=1) + midi_in(note_on(2, 50, 100), note_on(16, 0, 100)) + in_button(1, True) + IN_PASS
      + in_button(1, False) + in_transpose(3) + IN_OTHER_LAYOUT + midi_in(note_off(2, 50)) + in_pad(0, 120)
      + IN_LET_GO)
