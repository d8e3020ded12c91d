"""Randomised in-app web-view user agents for iPhone and Android, with their device facts.

The extension modules are imported on demand: ``import Guise.OrchardMask`` for iPhone
agents, ``import Guise.RobotMask`` for Android agents and the mixed picker.
"""
