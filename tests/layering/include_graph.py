"""Prints the include graph between the folders of src/ and fails when it has a circle.

Usage: include_graph.py SRC_DIR
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def folder_graph(src):
    graph = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        targets = set()
        for name in os.listdir(path):
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(path, name), encoding="utf-8") as f:
                    targets.update(INCLUDE.findall(f.read()))
        targets.discard(folder)
        graph[folder] = sorted(targets)
    return graph


def find_circle(graph):
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in graph.get(node, []):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                circle = visit(target)
                if circle:
                    return circle
        stack.pop()
        state[node] = "done"
        return None

    for node in graph:
        if node not in state:
            circle = visit(node)
            if circle:
                return circle
    return None


def main():
    graph = folder_graph(sys.argv[1])
    for folder, targets in graph.items():
        print(f"{folder} -> {' '.join(targets)}")
    circle = find_circle(graph)
    if circle:
        print("circle: " + " -> ".join(circle))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
