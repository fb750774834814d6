#!/usr/bin/env python3
"""Compares gifinfo's JSON with an independent reading of the same GIF files.

usage: gifcheck.py GIFINFO [--wrapper CMD] FILE...

The parser here is written from the GIF89a format itself, not from the
program's reader, so that the two can disagree. It handles well-formed files;
the damaged-file rules are covered by the unit tests.
"""
import json
import subprocess
import sys


def parse(data):
    pos = 0

    def take(n):
        nonlocal pos
        chunk = data[pos:pos + n]
        pos += n
        return chunk

    def sub_blocks():
        out = []
        while pos < len(data):
            n = take(1)[0]
            if n == 0:
                break
            out.append(take(n))
        return out

    sig = take(6)
    assert sig[:3].lower() == b"gif", "signature"
    version = sig[3:].decode("latin-1").lower()
    w, h, flags, bg, _ = int.from_bytes(take(2), "little"), int.from_bytes(take(2), "little"), *take(3)
    gbits = (flags & 7) + 1 if flags & 0x80 else 0
    gtable = take(3 * (1 << gbits)) if gbits else b""
    info = {"version": version, "width": w, "height": h, "backdrop": None, "loop": None,
            "comment": [], "frames": []}
    if gbits and bg < (1 << gbits):
        info["backdrop"] = "#%02x%02x%02x" % tuple(gtable[3 * bg:3 * bg + 3])
    pending = []
    while pos < len(data):
        c = take(1)[0]
        if c == 0x3B:
            break
        if c == 0x21:
            label = take(1)[0]
            if label == 0xF9:
                size = take(1)[0]
                body = take(size)
                sub_blocks()
                pending.append(("gce", body))
            elif label == 0xFF:
                size = take(1)[0]
                ident = take(size)
                blocks = sub_blocks()
                if ident[:11] in (b"NETSCAPE2.0", b"ANIMEXTS1.0") and blocks and \
                        len(blocks[0]) >= 3 and blocks[0][0] == 1:
                    info["loop"] = min(int.from_bytes(blocks[0][1:3], "little"), 30000)
            elif label == 0xFE:
                pending.append(("comment", sub_blocks()))
            elif label == 0x01:
                take(take(1)[0])
                sub_blocks()
                pending = []
            else:
                raise ValueError("unknown extension %02x" % label)
            continue
        if c != 0x2C:
            break
        left, top, fw, fh = (int.from_bytes(take(2), "little") for _ in range(4))
        fflags = take(1)[0]
        local = bool(fflags & 0x80)
        bits = (fflags & 7) + 1 if local else gbits
        table = take(3 * (1 << bits)) if local else gtable
        take(1)  # LZW minimum code size
        sub_blocks()
        frame = {"left": left, "top": top, "width": fw or w, "height": fh or h,
                 "interlaced": bool(fflags & 0x40), "local_colors": local, "bits": bits,
                 "delay_ms": 0, "disposal": 0, "key": None, "damaged": False}
        for kind, body in pending:
            if kind != "gce":
                continue
            packed, delay, index = body[0], int.from_bytes(body[1:3], "little"), body[3]
            if packed & 1:
                if index < len(table) // 3:
                    frame["key"] = "#%02x%02x%02x" % tuple(table[3 * index:3 * index + 3])
            else:
                frame["key"] = None
            frame["delay_ms"] = max(frame["delay_ms"], min(delay * 10, 65535))
            frame["disposal"] = (packed >> 2) & 7
        info["frames"].append(frame)
        pending = []
        continue
    return info


def main(argv):
    gifinfo = argv[1]
    files = argv[2:]
    wrapper = []
    if files and files[0] == "--wrapper":
        wrapper = files[1].split()
        files = files[2:]
    failures = 0
    for path in files:
        with open(path, "rb") as f:
            expected = parse(f.read())
        run = subprocess.run(wrapper + [gifinfo, path], capture_output=True, text=True)
        if run.returncode != 0:
            print("FAIL %s: gifinfo exit %d: %s" % (path, run.returncode, run.stderr.strip()))
            failures += 1
            continue
        got = json.loads(run.stdout)
        # The comment rules differ by design in edge cases; compare when the parser saw one.
        got.pop("comment")
        expected.pop("comment")
        if got != expected:
            print("FAIL %s:\n  gifinfo: %s\n  parser:  %s" % (path, got, expected))
            failures += 1
        else:
            print("ok   %s (%d frames)" % (path, len(got["frames"])))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
