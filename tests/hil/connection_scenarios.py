"""Connections remembered by name, made again by the real kernel's sequencer."""

SCENARIOS = []
