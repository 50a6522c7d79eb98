#!/usr/bin/env python3
"""Prints which folders of src/core include which, and fails when the folder graph has a cycle.

The core's folders form a ladder: each may include only folders below it. Usage:
    tools/core-graph.py [REPO] [--dot]
"""
import pathlib
import re
import sys

CORE = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else pathlib.Path(__file__).resolve().parent.parent) / "src" / "core"
INCLUDE = re.compile(r'^\s*#\s*include\s+"core/([^/"]+)/', re.M)


def folder_graph():
    graph = {}
    for source in sorted(CORE.rglob("*")):
        if source.suffix not in {".h", ".cc", ".in"} or source.parent == CORE:
            continue
        folder = source.relative_to(CORE).parts[0]
        edges = graph.setdefault(folder, set())
        for target in INCLUDE.findall(source.read_text(encoding="utf-8")):
            if target != folder:
                edges.add(target)
    return graph


def find_cycle(graph):
    state = {}
    path = []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def levels(graph):
    level = {}

    def depth(node):
        if node not in level:
            level[node] = 1 + max((depth(n) for n in graph.get(node, ())), default=-1)
        return level[node]

    for node in graph:
        depth(node)
    return level


def main():
    graph = folder_graph()
    if "--dot" in sys.argv:
        print("digraph core {")
        for folder, edges in sorted(graph.items()):
            for target in sorted(edges):
                print(f'  "{folder}" -> "{target}";')
        print("}")
    cycle = find_cycle(graph)
    if cycle:
        for folder, edges in sorted(graph.items()):
            print(f"{folder} -> {', '.join(sorted(edges)) or '(nothing)'}")
        print("cycle: " + " -> ".join(cycle), file=sys.stderr)
        return 1
    if "--dot" not in sys.argv:
        level = levels(graph)
        for folder in sorted(graph, key=lambda f: (level[f], f)):
            edges = ", ".join(sorted(graph[folder])) or "(nothing)"
            print(f"{level[folder]}  {folder} -> {edges}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
