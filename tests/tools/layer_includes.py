#!/usr/bin/env python3
"""Fails when a layer of the program reaches above itself.

usage: layer_includes.py SOURCE_DIR

The program is built in layers, app -> control -> codec -> support -> vcl, each using only
the layers below it. The build shows a library only the headers of what it links; this
check reads the sources themselves, so that a relative path ("../app/main.h") or a link
added to a lower library's CMakeLists.txt cannot slip past either:

- a file of a layer includes headers of its own layer and the layers below only (tests,
  tools, benchmarks and fuzz targets sit above all of them);
- outside app/, the program is seen through app/main.h alone (and app/SkinSizes.h, the
  plain table of the skins' sizes that harnesses which cannot link the program read): its
  other headers are the program's own;
- the codec's working memory (codec/DecodeScratch.h) is the codec's own and its tests';
- a layer's library links only libraries of lower layers, and takes headers by
  pw_layer_headers for its own layer only, never by an include folder of its own choosing.
"""
import os
import re
import sys

# Lowest first: a layer may use the ones before it.
LAYERS = ["vcl", "support", "codec", "control", "app"]
# Each layer's library target.
TARGETS = {"vcl": "vcl", "support": "support", "pwgif": "codec", "gifctrl": "control",
           "pinewhisk_app": "app"}
# Folders above every layer.
ABOVE = ["tests", "tools", "bench", "fuzz"]
APP_PUBLIC = ("app/main.h", "app/SkinSizes.h")
CODEC_INTERNAL = ("codec/DecodeScratch.h",)
CODEC_INTERNAL_USERS = ("codec", "tests")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inl", ".rc", ".in")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def rank(folder):
    if folder in LAYERS:
        return LAYERS.index(folder)
    if folder in ABOVE:
        return len(LAYERS)
    return None


def sources(root, folder):
    for base, dirs, files in os.walk(os.path.join(root, folder)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def included_file(root, source, kind, name):
    """The file of the source tree that an include names, relative to root, or None for a
    header from outside the tree (the system's, the compiler's, a library's)."""
    candidates = []
    if kind == '"':
        candidates.append(os.path.join(os.path.dirname(source), name))
    if rank(name.replace("\\", "/").split("/")[0]) is not None:
        candidates.append(os.path.join(root, name))
    for path in candidates:
        path = os.path.normpath(path)
        if os.path.isfile(path):
            return os.path.relpath(path, root).replace(os.sep, "/")
    return None


def includes(root, source):
    with open(source, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(2), included_file(root, source, m.group(1), m.group(2))


def check_includes(root, problems):
    for folder in LAYERS + ABOVE:
        own = rank(folder)
        for source in sources(root, folder):
            where = os.path.relpath(source, root).replace(os.sep, "/")
            for number, name, target in includes(root, source):
                if target is None:
                    continue
                theirs = rank(target.split("/")[0])
                if theirs is None:
                    continue
                if theirs > own:
                    problems.append(f"{where}:{number}: {folder} includes \"{name}\" "
                                    f"({target}), of a layer above it")
                elif (folder != "app" and target.startswith("app/") and
                      target not in APP_PUBLIC):
                    problems.append(f"{where}:{number}: includes \"{name}\" ({target}), "
                                    f"one of the program's own headers; outside app/ "
                                    f"only {' and '.join(APP_PUBLIC)}")
                elif target in CODEC_INTERNAL and folder not in CODEC_INTERNAL_USERS:
                    problems.append(f"{where}:{number}: includes \"{name}\" ({target}), "
                                    f"internal to the codec: only codec/ and its tests use it")


def cmake_calls(text, command):
    """The argument lists of every call of command, comments removed."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b" + command + r"\s*\(([^)]*)\)", text, re.IGNORECASE):
        yield text.count("\n", 0, m.start()) + 1, m.group(1).split()


def check_cmake(root, problems):
    files = [("", os.path.join(root, "CMakeLists.txt"))]
    for folder in LAYERS:
        for base, dirs, names in os.walk(os.path.join(root, folder)):
            if "CMakeLists.txt" in names:
                files.append((folder, os.path.join(base, "CMakeLists.txt")))
    for folder, path in files:
        where = os.path.relpath(path, root).replace(os.sep, "/")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for command in ("include_directories", "target_include_directories"):
            for number, _ in cmake_calls(text, command):
                problems.append(f"{where}:{number}: {command}: a layer's headers reach "
                                f"what links it through pw_layer_headers only")
        for number, args in cmake_calls(text, "pw_layer_headers"):
            if len(args) >= 2 and args[0] in TARGETS and args[1] != TARGETS[args[0]]:
                problems.append(f"{where}:{number}: {args[0]} takes the headers of "
                                f"{args[1]}, not of its own layer {TARGETS[args[0]]}")
        for number, args in cmake_calls(text, "target_link_libraries"):
            if not args or args[0] not in TARGETS:
                continue
            own = rank(TARGETS[args[0]])
            for used in args[1:]:
                if used in TARGETS and rank(TARGETS[used]) >= own:
                    problems.append(f"{where}:{number}: {args[0]} ({TARGETS[args[0]]}) "
                                    f"links {used} ({TARGETS[used]}), not a layer below it")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    problems = []
    # A layer that has moved or emptied would make every rule pass unseen.
    for folder in LAYERS:
        if not any(sources(root, folder)):
            problems.append(f"{folder}/: no sources found: the list of layers here is out of date")
    check_includes(root, problems)
    check_cmake(root, problems)
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print("every layer uses only the layers below it")


if __name__ == "__main__":
    main()
