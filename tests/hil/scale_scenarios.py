"""The scale lock on the real kernel: a pad outside the scale stays silent and dark."""

SCENARIOS = []
