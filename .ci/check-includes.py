#!/usr/bin/python3
"""Fails when a file includes a header across the floors outside the allowed
arrows of .ci/include-edges.

    check-includes.py [ROOT]

Every C++ file git knows under ROOT (default: the tree this script is in)
must be in a room; each of its quoted includes is looked up from the root of
the tree, then beside the file, and must be in the file's own room or in a
room its arrow names.
"""
import fnmatch
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_edges(path):
    rooms, arrows, section = [], {}, None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line in ("[rooms]", "[arrows]"):
                section = line
                continue
            if section == "[rooms]":
                name, *patterns = line.split()
                if not patterns:
                    sys.exit(f"{path}:{number}: room {name} names no files")
                rooms.append((name, patterns))
            elif section == "[arrows]":
                left, sep, right = line.partition("->")
                if not sep:
                    sys.exit(f"{path}:{number}: expected ROOM -> ROOMS")
                arrows[left.strip()] = right.split()
            else:
                sys.exit(f"{path}:{number}: outside [rooms] and [arrows]")
    names = {name for name, _ in rooms}
    for left in arrows:
        if left not in names:
            sys.exit(f"{path}: arrow from {left}, which is no room")
    return rooms, arrows


def room_of(rooms, path):
    for name, patterns in rooms:
        if any(fnmatch.fnmatchcase(path, p) for p in patterns):
            return name
    return None


def allowed(arrows, source, target):
    if source == target:
        return True
    return any(fnmatch.fnmatchcase(target, p) for p in arrows.get(source, []))


def find_circle(rooms, arrows):
    """A circle of rooms the arrows allow, or None. Wildcard arrows ("*") are
    the top rooms' (tests, bench) and are left out: nothing points at them."""
    names = [name for name, _ in rooms]
    graph = {
        n: [m for m in names if m != n and any(
            p != "*" and fnmatch.fnmatchcase(m, p) for p in arrows.get(n, []))]
        for n in names
    }
    state = {}

    def visit(n, trail):
        state[n] = "open"
        for m in graph[n]:
            if state.get(m) == "open":
                return trail[trail.index(m):] + [m] if m in trail else trail + [m]
            if m not in state:
                found = visit(m, trail + [m])
                if found:
                    return found
        state[n] = "done"
        return None

    for n in names:
        if n not in state:
            found = visit(n, [n])
            if found:
                return found
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    rooms, arrows = read_edges(os.path.join(root, ".ci", "include-edges"))
    circle = find_circle(rooms, arrows)
    if circle:
        sys.exit("include-edges: the arrows form a circle: " + " -> ".join(circle))

    files = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others",
                            "--exclude-standard", "*.cpp", "*.h"],
                           check=True, capture_output=True, text=True).stdout.split()
    faults = []
    for path in files:
        if not os.path.exists(os.path.join(root, path)):
            continue  # deleted in the work tree
        source = room_of(rooms, path)
        if source is None:
            faults.append(f"{path}: in no room of .ci/include-edges (add the room and its arrow)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if os.path.exists(os.path.join(root, name)):
                    target_path = name
                elif os.path.exists(os.path.join(root, beside)):
                    target_path = beside
                else:
                    faults.append(f"{path}:{number}: \"{name}\" is not a file of the tree")
                    continue
                target = room_of(rooms, target_path)
                if target is None or not allowed(arrows, source, target):
                    faults.append(f"{path}:{number}: {source} may not include {target_path}"
                                  f" (room {target})")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"include check: {len(faults)} include(s) outside the allowed arrows",
              file=sys.stderr)
        return 1
    print(f"include check: {len(files)} files, every include within the floors")
    return 0


if __name__ == "__main__":
    sys.exit(main())
