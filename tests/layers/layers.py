#!/usr/bin/env python3
"""Every include between the libraries points down: a library under gw/ uses
only those listed before it in the top CMakeLists.txt, and a capability of the
engine only those listed before it in gw/engine/CMakeLists.txt. A test may
also use what lies above it (a test of a capability may drive the dispatcher).
Prints each include that climbs or goes sideways and exits 1 if there is one.
    layers.py SOURCE_DIR"""
import os, re, sys

top = sys.argv[1]

def order(cmake, loop_var):
    text = open(os.path.join(top, cmake)).read()
    found = re.search(r"foreach\(" + loop_var + r" ([a-z0-9 ]+)\)", text)
    if not found:
        sys.exit(f"{cmake}: no foreach({loop_var} ...) list")
    return found.group(1).split()

roles = order("CMakeLists.txt", "role")
capabilities = order("gw/engine/CMakeLists.txt", "capability")
include = re.compile(r'^#include "gw/([a-z0-9]+)/(?:([a-z]+)/)?[a-z_0-9]+\.h"', re.M)

def place(role, sub):
    """A library's rank: (role, capability), the capability only inside the engine."""
    if role == "engine" and sub in capabilities:
        return (roles.index(role), capabilities.index(sub))
    return (roles.index(role), -1)

bad = 0
for role in roles:
    folder = os.path.join(top, "gw", role)
    for root, _, files in os.walk(folder):
        sub = os.path.relpath(root, folder).split(os.sep)[0]
        for name in sorted(files):
            if not name.endswith((".cc", ".h")) or name.endswith("_test.cc") or "testing" in name \
                    or name.startswith("test_") or sub == "testing":
                continue
            here = place(role, sub)
            path = os.path.join(root, name)
            for m in include.finditer(open(path, encoding="utf-8").read()):
                there = place(m.group(1), m.group(2) if m.group(1) == "engine" else None)
                if there == here:
                    continue
                if role == "engine" and m.group(1) == "engine" and here[1] == -1:
                    continue
                if there >= here:
                    print(f"{os.path.relpath(path, top)}: includes {m.group(0)[10:-1]}, which is not below it")
                    bad = 1
sys.exit(bad)
