#!/usr/bin/env python3
"""Checks that the code keeps its layering.

The build writes build/areas/manifest.tsv from the orvantis_area() lines of
src/CMakeLists.txt: each area, the areas it uses and the JUCE modules it
declares. Every .h/.cpp under src/ must then
  - lie in a declared area (a folder of its own is one orvantis_area line);
  - include project headers only of its own area and of the areas it uses,
    directly or through them;
  - include no header by a relative path that leaves its folder ("../");
  - include JUCE modules only among those its area (or an area it uses)
    declares, so a back-end area that declares no GUI module cannot reach one
    (except in the few files its GUI_FILES list names).

The per-area include folders already make an upward include fail to compile;
this check also covers headers no .cpp includes yet, JUCE modules and files
outside every area, and says which line is wrong.

    check-layering.py --manifest build/areas/manifest.tsv --src src
    check-layering.py --self-test     (proves the check fails where it must)
"""

import argparse
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_manifest(path):
    areas = {}
    gui_modules = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#gui-modules\t"):
                gui_modules = set(filter(None, line.split("\t")[1].split(",")))
                continue
            if not line or line.startswith("#"):
                continue
            name, uses, modules, pch, gui_files = (line.split("\t") + ["", "", "", ""])[:5]
            areas[name] = {
                "uses": [u for u in uses.split(",") if u],
                "modules": set(m for m in modules.split(",") if m),
                "pch": pch,
                "gui_files": set(f for f in gui_files.split(",") if f),
            }
    return areas, gui_modules


def closure(areas, name):
    """The area and every area it uses, directly or indirectly."""
    seen, todo = set(), [name]
    while todo:
        a = todo.pop()
        if a in seen or a not in areas:
            continue
        seen.add(a)
        todo.extend(areas[a]["uses"])
    return seen


def area_of(rel_path, names):
    """The longest declared area that is a folder prefix of the path, or None."""
    best = None
    for n in names:
        if rel_path == n or rel_path.startswith(n + "/"):
            if best is None or len(n) > len(best):
                best = n
    return best


def check(manifest, src):
    areas, gui_modules = read_manifest(manifest)
    names = sorted(areas)
    reachable = {n: closure(areas, n) for n in names}
    allowed_modules = {n: set().union(*(areas[a]["modules"] for a in reachable[n])) for n in names}
    problems = []

    for n in names:
        if areas[n]["pch"] == "backend":
            bad = areas[n]["modules"] & gui_modules
            if bad:
                problems.append(f"area {n}: back-end area declares GUI modules {sorted(bad)}")

    for root, _, files in os.walk(src):
        for fname in sorted(files):
            if not fname.endswith((".h", ".hpp", ".cpp")):
                continue
            path = os.path.join(root, fname)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            own = area_of(os.path.dirname(rel), names)
            if own is None:
                problems.append(f"{rel}: lies in no declared area (add an orvantis_area line to src/CMakeLists.txt)")
                continue
            modules_here = allowed_modules[own]
            if rel[len(own) + 1:] in areas[own]["gui_files"]:
                modules_here = modules_here | gui_modules
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    where = f"{rel}:{number}"
                    if ".." in target.split("/"):
                        problems.append(f"{where}: relative include \"{target}\" leaves the folder")
                        continue
                    if kind == "<":
                        module = target.split("/")[0]
                        if module.startswith("juce_") and "/" in target and module not in modules_here:
                            problems.append(f"{where}: area {own} includes JUCE module {module}, "
                                            f"which it does not declare")
                        continue
                    if "/" not in target:
                        continue  # beside the including file, in its own folder
                    used = area_of(os.path.dirname(target), names)
                    if used is None:
                        if os.path.exists(os.path.join(src, target)):
                            problems.append(f"{where}: \"{target}\" lies in no declared area")
                        continue
                    if used not in reachable[own]:
                        problems.append(f"{where}: area {own} includes \"{target}\" of area {used}, "
                                        f"which it does not use (areas may only include those below them)")
    return problems


def self_test():
    """Builds small trees and checks that each fault is found and a clean tree passes."""
    manifest = ("# area\tuses\tJUCE modules\tprecompiled header\n"
                "base\t\tjuce_core\tbackend\n"
                "mid\tbase\tjuce_core,juce_audio_basics\tbackend\n"
                "top/screen\tmid\tjuce_core,juce_gui_basics\tgui\n"
                "side\tbase\tjuce_core\tbackend\tChooser.h\n"
                "#gui-modules\tjuce_graphics,juce_gui_basics\n")
    clean = {
        "base/A.h": '#include <juce_core/juce_core.h>\n',
        "mid/B.h": '#include "base/A.h"\n#include <juce_audio_basics/juce_audio_basics.h>\n',
        "mid/B.cpp": '#include "mid/B.h"\n#include "B.h"\n#include <vector>\n',
        "top/screen/C.cpp": '#include "mid/B.h"\n#include "base/A.h"\n#include <juce_gui_basics/juce_gui_basics.h>\n',
        "side/Chooser.h": '#include <juce_gui_basics/juce_gui_basics.h>\n',
    }
    faults = {
        "upward include": ("base/Bad.cpp", '#include "mid/B.h"\n', "which it does not use"),
        "sideways into a nested area": ("mid/Bad.h", '#include "top/screen/C.h"\n', "which it does not use"),
        "GUI module in a back-end area": ("mid/Bad.cpp", '#include <juce_gui_basics/juce_gui_basics.h>\n',
                                          "does not declare"),
        "relative include": ("base/Bad.cpp", '#include "../mid/B.h"\n', "leaves the folder"),
        "GUI module outside the listed files": ("side/Other.cpp", '#include <juce_gui_basics/juce_gui_basics.h>\n',
                                                "does not declare"),
        "file outside every area": ("stray/D.cpp", '\n', "lies in no declared area"),
    }

    def run(files, extra_manifest=""):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            for rel, text in files.items():
                p = os.path.join(src, rel)
                os.makedirs(os.path.dirname(p), exist_ok=True)
                with open(p, "w", encoding="utf-8") as f:
                    f.write(text)
            m = os.path.join(tmp, "manifest.tsv")
            with open(m, "w", encoding="utf-8") as f:
                f.write(manifest + extra_manifest)
            return check(m, src)

    failures = []
    found = run(clean)
    if found:
        failures.append(f"clean tree reported: {found}")
    for name, (rel, text, expected) in faults.items():
        found = run({**clean, rel: text})
        if not any(expected in p for p in found):
            failures.append(f"{name}: not found (got {found})")
    found = run(clean, "bad\tbase\tjuce_core,juce_graphics\tbackend\n")
    if not any("back-end area declares GUI modules" in p for p in found):
        failures.append(f"back-end area declaring a GUI module: not found (got {found})")

    for f in failures:
        print("self-test:", f)
    print("self-test:", "FAILED" if failures else "passed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--manifest")
    parser.add_argument("--src")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.manifest or not args.src:
        parser.error("--manifest and --src are required")
    problems = check(args.manifest, args.src)
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print("layering: every include keeps to its area")
    return 0


if __name__ == "__main__":
    sys.exit(main())
