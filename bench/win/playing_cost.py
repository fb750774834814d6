#!/usr/bin/env python3
"""What a playing tree costs the machine, judged from outside as the system sees it.

Starts the real program under Wine (each tree a process of its own, as "Add Xmas tree" makes
them) and, at the same time, as many floor programs (floor_window.exe: the same kind of window,
a tool window layered at the tree's alpha and cut to the skin's mask, that takes one timer
message a frame and copies one bitmap of its size) at the skin's size and mean frame rate.
Trees and floors each run in a Wine prefix and on an X display of their own, so that each side
has its own Wine server and X server, and those are counted too. After they settle it reads,
for every process, from /proc: CPU time (the scheduler's per-thread account, schedstat),
context switches (voluntary and involuntary, per thread) and private memory (smaps_rollup),
at the start and the end of the measured time.

  playing_cost.py [--arch win32] [--exe build/release-win32/app/pinewhisk.exe]
                  [--floor build/win32/bench/win/floor_window.exe] [--skins 1,8]
                  [--trees 1] [--seconds 40] [--displays 45,46]
                  [--prefix /tmp/pw-playing-ARCH] [--floor-hand-over]

The displays are the trees' and the floors': an X server already there is used, otherwise an
Xvfb is started on it for the run. Given one display, the sides play one after the other on it
(each still in its own prefix, with its own Wine server), so that the X server's time is each
side's own. The prefixes (PREFIX-tree, PREFIX-floor) are made once and
kept; the setting the program reads (Skin) is written there before each start.
"""

import argparse
import os
import signal
import struct
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MIN_INTERVAL, MAX_INTERVAL = 50, 10000  # the animator's clamp of a frame's delay (ms)


def gif_size_and_interval(path):
    """Logical size and the mean clamped delay of a GIF's frames."""
    data = open(path, "rb").read()
    width, height, flags = struct.unpack_from("<HHB", data, 6)
    pos = 13
    if flags & 0x80:
        pos += 3 << ((flags & 7) + 1)
    delays, pending = [], 0
    while pos < len(data):
        block = data[pos]
        if block == 0x3B:
            break
        if block == 0x21:
            label = data[pos + 1]
            pos += 2
            if label == 0xF9:
                pending = struct.unpack_from("<H", data, pos + 2)[0] * 10
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif block == 0x2C:
            flags = data[pos + 9]
            pos += 10
            if flags & 0x80:
                pos += 3 << ((flags & 7) + 1)
            pos += 1  # LZW minimum code size
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
            delays.append(min(max(pending, MIN_INTERVAL), MAX_INTERVAL))
            pending = 0
        else:
            raise ValueError(f"{path}: unexpected block 0x{block:02x}")
    return width, height, sum(delays) / max(len(delays), 1)


def wine_env(arch, prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    loader = "/usr/lib/wine/wine" if arch == "win32" else "/usr/lib/wine/wine64"
    return env, loader


def shell_with_env(arch, prefix, script):
    subprocess.run(
        ["sh", "-c", f'set -eu; . "{ROOT}/cmake/wine-env.sh"; pw_wine_env {arch} "{prefix}"; '
         + script],
        check=True)


def prefix_pids(matches, prefix):
    """Processes in this Wine prefix whose program (the file name of the first word of the
    command line) matches: other runs on the machine may play the same programs in prefixes
    of their own."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0].decode(errors="replace")
            if not matches(first.replace("\\", "/").rsplit("/", 1)[-1]):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if f"WINEPREFIX={prefix}".encode() in environ:
            found.append(int(entry))
    return sorted(found)


def linux_pids(name, prefix):
    return prefix_pids(lambda program: program.lower() == name.lower(), prefix)


def wineserver_pids(prefix):
    """The Wine server of the prefix (one per prefix while anything runs in it)."""
    return prefix_pids(lambda program: program.startswith("wineserver"), prefix)


def sample(pid):
    """(cpu seconds, context switches, private bytes, private dirty bytes, cpu seconds of the
    main thread) of a process now. Private counts a clean library page that no other process
    maps; dirty ones are the process's own whatever else runs. Under Wine the program's main
    thread is the process's first one, whose id is the process's."""
    cpu, switches, main_cpu = 0.0, 0, 0.0
    task_dir = f"/proc/{pid}/task"
    for tid in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{tid}/schedstat") as f:
                seconds = int(f.read().split()[0]) * 1e-9
            cpu += seconds
            if int(tid) == pid:
                main_cpu = seconds
            with open(f"{task_dir}/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    private, dirty = 0, 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1]) * 1024
            if line.startswith("Private_Dirty:"):
                dirty += int(line.split()[1]) * 1024
    return cpu, switches, private, dirty, main_cpu


def wait_for(pred, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


def x_server_pid(display):
    """The process of the X server on :display, from its lock file; 0 when there is none."""
    try:
        with open(f"/tmp/.X{display}-lock") as f:
            pid = int(f.read().strip())
        os.kill(pid, 0)
        return pid
    except (OSError, ValueError):
        return 0


def start_x_servers(displays):
    """Starts an Xvfb on each display that has no X server; returns the ones started."""
    started = []
    for d in displays:
        if x_server_pid(d):
            continue
        started.append(subprocess.Popen(
            ["Xvfb", f":{d}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: x_server_pid(d) != 0, 20, f"the X server on :{d}")
    return started


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


# The parts of each side whose CPU time is counted, in the order they are printed.
PARTS = ("program", "wineserver", "X server")


def run_case(args, sides, skin):
    """Figures of both sides for a skin: played at once on displays of their own, or one
    after the other when both are to play on the same display (its X server would otherwise
    count for both)."""
    size = gif_size_and_interval(f"{ROOT}/assets/skin{skin}.gif")
    if args.displays[0] != args.displays[1]:
        return size, play(args, sides, skin, size, ("tree", "floor"))
    figures = {}
    for side in ("tree", "floor"):
        figures.update(play(args, sides, skin, size, (side,)))
    return size, figures


def play(args, sides, skin, size, which):
    """Plays as many trees or floors as asked on each side in which, all at once, and returns
    each side's figures per part over the same measured seconds."""
    width, height, interval = size
    names = {"tree": os.path.basename(args.exe), "floor": os.path.basename(args.floor)}
    displays = dict(zip(("tree", "floor"), args.displays))
    loader = sides["tree"][1]
    if "tree" in which:
        subprocess.run([loader, "reg.exe", "add", r"HKCU\Software\Pinewhisk", "/v", "Skin", "/t",
                        "REG_DWORD", "/d", str(skin), "/f"], env=sides["tree"][0], check=True,
                       stdout=subprocess.DEVNULL)
    floor_seconds = args.settle + args.seconds + 10
    mask = windows_path(f"{ROOT}/assets/mask{skin}.bmp")
    commands = {"tree": ([loader, args.exe], None),
                "floor": ([loader, args.floor] + (["--hand-over"] if args.floor_hand_over else [])
                          + [str(width), str(height), str(round(interval)), str(floor_seconds), mask,
                             "225"], subprocess.DEVNULL)}
    running = []
    try:
        for side in which:
            command, out = commands[side]
            running += [subprocess.Popen(command, env=sides[side][0], stdout=out)
                        for _ in range(args.trees)]
        prefixes = {side: sides[side][0]["WINEPREFIX"] for side in which}
        wait_for(lambda: all(len(linux_pids(names[side], prefixes[side])) >= args.trees
                             for side in which), 60, "the programs to start")
        time.sleep(args.settle)
        pids = {side: {"program": linux_pids(names[side], prefixes[side]),
                       "wineserver": wineserver_pids(prefixes[side]),
                       "X server": [x_server_pid(displays[side])]}
                for side in which}
        every = [p for parts in pids.values() for part in parts.values() for p in part]
        # The sides played together are measured over the same seconds: one sampling pass.
        start = {p: sample(p) for p in every}
        t0 = time.monotonic()
        time.sleep(args.seconds)
        end = {p: sample(p) for p in every}
        wall = time.monotonic() - t0

        def total(ps):
            return (sum(end[p][0] - start[p][0] for p in ps) / wall,
                    sum(end[p][1] - start[p][1] for p in ps) / wall,
                    sum(end[p][2] for p in ps), sum(end[p][3] for p in ps),
                    sum(end[p][4] - start[p][4] for p in ps) / wall)

        return {side: {part: total(ps) for part, ps in parts.items()}
                for side, parts in pids.items()}
    finally:
        for p in running:
            p.terminate()
        for p in running:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        for side in which:
            subprocess.run([os.path.join(os.path.dirname(loader), "wineserver"), "-k"],
                           env=sides[side][0], stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--arch", default="win32", choices=["win32", "win64"])
    ap.add_argument("--exe")
    ap.add_argument("--floor")
    ap.add_argument("--skins", default="1,8")
    ap.add_argument("--trees", type=int, default=1)
    ap.add_argument("--seconds", type=float, default=40)
    ap.add_argument("--settle", type=float, default=4)
    ap.add_argument("--displays", default="45,46",
                    help="X display numbers of the trees and of the floors; one number plays "
                         "the sides one after the other on that display")
    ap.add_argument("--prefix")
    ap.add_argument("--floor-hand-over", action="store_true",
                    help="the floor takes its frames from a worker thread that hands each one to "
                         "the main thread, as the animator's timer does, instead of a timer message")
    args = ap.parse_args()
    # Stopped from outside, it still ends what it started (the finally clauses).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    args.exe = os.path.abspath(args.exe or f"{ROOT}/build/release-{args.arch}/app/pinewhisk.exe")
    args.floor = os.path.abspath(args.floor or f"{ROOT}/build/{args.arch}/bench/win/floor_window.exe")
    args.displays = [int(d) for d in args.displays.split(",")]
    if len(args.displays) == 1:
        args.displays *= 2
    if len(args.displays) != 2:
        sys.exit("playing_cost.py: --displays wants one or two display numbers")
    prefix = os.path.abspath(args.prefix or f"/tmp/pw-playing-{args.arch}")
    x_servers = start_x_servers(sorted(set(args.displays)))
    try:
        sides = {}
        for side, display in zip(("tree", "floor"), args.displays):
            side_prefix = f"{prefix}-{side}"
            os.environ["DISPLAY"] = f":{display}"
            if not os.path.exists(f"{side_prefix}/user.reg"):
                shell_with_env(args.arch, side_prefix, "pw_make_prefix")
            sides[side] = wine_env(args.arch, side_prefix)
        report(args, sides)
    finally:
        for x in x_servers:
            x.terminate()
            x.wait()


def report(args, sides):
    def ratio(a, b):
        return a / b if b > 0 else float("nan")

    print(f"{os.path.basename(args.exe)} ({args.arch}), {args.trees} tree(s) against as many "
          f"floors, {args.seconds:g} s each skin; trees on :{args.displays[0]}, floors on "
          f":{args.displays[1]}")
    print("The program alone:")
    print(f"{'skin':<5} {'size':>9} {'ms':>6}  {'cpu %':>6} {'floor':>6} {'x':>5}  "
          f"{'cs/s':>6} {'floor':>6} {'x':>5}  {'MB':>6} {'floor':>6} {'x':>5}  "
          f"{'dirty':>6} {'floor':>6} {'x':>5}")
    rows = []
    for skin in [int(s) for s in args.skins.split(",")]:
        (w, h, interval), fig = run_case(args, sides, skin)
        rows.append((skin, interval, fig))
        tree, floor = fig["tree"]["program"], fig["floor"]["program"]
        print(f"{skin:<5} {w:>4}x{h:<4} {interval:6.1f}  {100 * tree[0]:6.2f} {100 * floor[0]:6.2f} "
              f"{ratio(tree[0], floor[0]):5.2f}  {tree[1]:6.1f} {floor[1]:6.1f} "
              f"{ratio(tree[1], floor[1]):5.2f}  {tree[2] / 1e6:6.1f} {floor[2] / 1e6:6.1f} "
              f"{ratio(tree[2], floor[2]):5.2f}  {tree[3] / 1e6:6.1f} {floor[3] / 1e6:6.1f} "
              f"{ratio(tree[3], floor[3]):5.2f}", flush=True)
    print("CPU per frame shown (us), tree / floor:")
    print(f"{'skin':<5} " + "  ".join(f"{part:>17}" for part in PARTS + ("sum",)) + f"  {'x':>5}")
    for skin, interval, fig in rows:
        frames = 1000.0 / interval * args.trees  # frames a second, all trees together

        def us(side, part):
            return fig[side][part][0] / frames * 1e6

        cells = [f"{us('tree', part):8.0f} {us('floor', part):8.0f}" for part in PARTS]
        tree_sum = sum(us("tree", part) for part in PARTS)
        floor_sum = sum(us("floor", part) for part in PARTS)
        print(f"{skin:<5} " + "  ".join(cells) + f"  {tree_sum:8.0f} {floor_sum:8.0f}  "
              f"{ratio(tree_sum, floor_sum):5.2f}", flush=True)
    # What the tree's second thread (the timer's worker, which hands each tick over) costs
    # beside its main thread, which does what the floor's one thread does.
    print("The program's CPU per frame shown (us) by thread, tree / floor:")
    print(f"{'skin':<5} {'main thread':>17}  {'other threads':>17}")
    for skin, interval, fig in rows:
        frames = 1000.0 / interval * args.trees
        tree, floor = fig["tree"]["program"], fig["floor"]["program"]
        print(f"{skin:<5} {tree[4] / frames * 1e6:8.0f} {floor[4] / frames * 1e6:8.0f}  "
              f"{(tree[0] - tree[4]) / frames * 1e6:8.0f} {(floor[0] - floor[4]) / frames * 1e6:8.0f}",
              flush=True)


if __name__ == "__main__":
    main()
