"""Tunings played into FluidSynth and measured in what it renders."""

SCENARIOS = []
