#!/usr/bin/env python3
"""Fails when a file includes a header its layer may not use: SDL, SQLite or
curl anywhere outside host/, or one of our layers from a layer below it.

An include is judged by the file it reaches, not by how it is spelt: a quoted
include is looked up beside the including file first (so "../../screens/x.h"
climbs where the compiler would), then in every include folder of the tree,
then as a path below the root, and last by a unique file of that name under
another layer's folders (a bare "x.h" found through somebody's include path).
Only a header that is in none of these is judged by its first folder.

The layers, each with what it may include besides itself and the standard
and chosen libraries:
  platform                        (nothing of ours)
  core, music, ui                 platform
  keyboard                        platform music ui
  cloud                           platform core
  screens                         platform core music keyboard ui cloud
  host                            platform (and SDL, SQLite, curl)
  app                             everything (it picks a host)
Tests, benchmarks, fuzz targets, build tools and the server are outside the
app and not checked.
  check-includes.py [ROOT]        ROOT: the source tree (this repository by default)
"""
import os
import re
import sys

MAY = {
    "platform": {"platform"},
    "core": {"platform", "core"},
    "music": {"platform", "music"},
    "ui": {"platform", "ui"},
    "keyboard": {"platform", "music", "ui", "keyboard"},
    "cloud": {"platform", "core", "cloud"},
    "screens": {"platform", "core", "music", "keyboard", "ui", "cloud", "screens"},
    "host": {"platform", "host"},
    "app": {"platform", "core", "music", "keyboard", "ui", "cloud", "screens", "host", "app"},
}
ORDER = ["platform", "core", "music", "ui", "keyboard", "cloud", "screens", "host", "app"]
SOURCES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
FOREIGN = re.compile(r"^(SDL[^/]*\.h|SDL2/|sqlite3|curl/)")


def layer_of(root, path):
    """The layer folder a real path lies in, or None outside the layers."""
    relative = os.path.relpath(path, root)
    if relative.startswith(".."):
        return None
    top = relative.split(os.sep, 1)[0]
    return top if top in MAY else None


def scan(root):
    """Every source of the layers, and every include folder of the tree."""
    sources, include_dirs, by_name = [], [], {}
    for layer in ORDER:
        for folder, dirs, files in os.walk(os.path.join(root, layer)):
            dirs.sort()
            if os.path.basename(folder) == "include":
                include_dirs.append(folder)
            for name in sorted(files):
                path = os.path.join(folder, name)
                by_name.setdefault(name, []).append(path)
                if name.endswith(SOURCES):
                    sources.append(path)
    return sources, include_dirs, by_name


def resolve(root, source, quoted, header, include_dirs, by_name):
    """The real path an include reaches in this tree, or None."""
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(source), header))
    candidates += [os.path.join(d, header) for d in include_dirs]
    candidates.append(os.path.join(root, header))
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.realpath(candidate)
    # A header reached through another target's include path: a file of that
    # name (and trailing folders) somewhere else in the layers. Only a single
    # match is taken, so two unrelated files of one name decide nothing.
    tail = os.sep + os.path.normpath(header)
    matches = [p for p in by_name.get(os.path.basename(header), []) if p.endswith(tail)]
    if len(matches) == 1:
        return os.path.realpath(matches[0])
    return None


def problem_with(layer, header, target_layer):
    if layer != "host" and FOREIGN.match(header):
        return f"{layer} may not include {header}: SDL, SQLite and curl belong to host/"
    if target_layer is None or target_layer in MAY[layer]:
        return None
    below = " ".join(other for other in ORDER if other in MAY[layer] and other != layer)
    if below:
        return f"{layer} may not include {header}: {layer} builds on {below} only"
    return f"{layer} may not include {header}: {layer} builds on nothing of ours"


def main():
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    sources, include_dirs, by_name = scan(root)
    if not sources:
        print(f"check-includes: no layer folders under {root}", file=sys.stderr)
        return 2
    found = 0
    for source in sources:
        relative = os.path.relpath(source, root)
        layer = relative.split(os.sep, 1)[0]
        with open(source, encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                quoted, header = match.group(1) == '"', match.group(2)
                target = resolve(root, source, quoted, header, include_dirs, by_name)
                if target is not None:
                    target_layer = layer_of(root, target)
                else:
                    # Not in this tree: judged by its first folder, so that a
                    # layer's header spelt from a tree that lacks it still counts.
                    top = header.split("/", 1)[0]
                    target_layer = top if "/" in header and top in MAY else None
                problem = problem_with(layer, header, target_layer)
                if problem:
                    print(f"{relative}:{number}: {problem}", file=sys.stderr)
                    found += 1
    if found:
        print(f"check-includes: {found} include(s) break the layering", file=sys.stderr)
        return 1
    print("check-includes: every include keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
