"""Print a few sample agents from both modules, reproducibly."""

import random

import Guise.OrchardMask as orchard
import Guise.RobotMask as robot

random.seed(2026)
print("iPhone:", orchard.get_user_agent("iPhone 15 Pro", True)["ua"])
print("Android:", robot.get_android_user_agent(True, "Google Pixel 9")["ua"])
for _ in range(3):
    name, record = robot.get_random_agent(False)
    print(f"{name}: {record['ua']}")
