#!/usr/bin/env python3
"""What a resting tree costs, and what the full-screen watch costs a playing one, from outside.

Rest: the real program under Wine beside the empty idle window floor (empty_window.exe, a
window that paints once and waits), both measured over the same seconds from /proc as
playing_cost.py measures (CPU time from schedstat, voluntary and involuntary context switches
of every thread): the tree playing, then resting while the session is locked, while the
display is off (rest_news.exe sends the news as the system sends them) and while it is hidden
for a full-screen program (the end-to-end stand-in as a popup over the screen).

Watch: two trees playing the skin (--skin, default 1) at the same time, one with "Hide for full-screen programs"
on and one with it off (the HideFullScreen value read at each start): the one's context
switches a second against the other's.

  resting_cost.py [--arch win32] [--exe build/release-win32/app/pinewhisk.exe, else the
                  test build's]
                  [--build build/win32] [--seconds 20] [--skin 1] [--prefix /tmp/pw-resting-ARCH]

Needs DISPLAY (an Xvfb will do). The prefix is made once and kept.
"""

import argparse
import importlib.util
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))

# The same process lookup, /proc sampling and Wine environment as the playing-cost measure.
_spec = importlib.util.spec_from_file_location("playing_cost", os.path.join(HERE, "playing_cost.py"))
playing_cost = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(playing_cost)


def reg_dword(loader, env, name, value):
    subprocess.run([loader, "reg.exe", "add", r"HKCU\Software\Pinewhisk", "/v", name, "/t",
                    "REG_DWORD", "/d", str(value), "/f"], env=env, check=True,
                   stdout=subprocess.DEVNULL)


def rates(pids, seconds):
    """CPU (share of one core) and context switches a second of each process, measured over
    the same seconds."""
    start = {p: playing_cost.sample(p) for p in pids}
    t0 = time.monotonic()
    time.sleep(seconds)
    end = {p: playing_cost.sample(p) for p in pids}
    wall = time.monotonic() - t0
    return {p: ((end[p][0] - start[p][0]) / wall, (end[p][1] - start[p][1]) / wall) for p in pids}


def new_pid(name, prefix, known):
    """The process of that program in the prefix that is not one of known, once it runs."""
    def fresh():
        return sorted(set(playing_cost.linux_pids(name, prefix)) - set(known))
    playing_cost.wait_for(lambda: fresh(), 60, name)
    return fresh()[0]


def stop(processes, loader, env):
    for p in processes:
        p.terminate()
    for p in processes:
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
    subprocess.run([os.path.join(os.path.dirname(loader), "wineserver"), "-k"], env=env,
                   stderr=subprocess.DEVNULL)


def measure_rest(args, env, loader, prefix):
    exe, floor = os.path.basename(args.exe), "empty_window.exe"
    reg_dword(loader, env, "HideFullScreen", 1)
    processes = []
    try:
        processes.append(subprocess.Popen([loader, args.exe], env=env))
        processes.append(subprocess.Popen([loader, f"{args.build}/bench/win/empty_window.exe"],
                                          env=env))
        tree = new_pid(exe, prefix, [])
        floor_pid = new_pid(floor, prefix, [])
        time.sleep(args.settle)
        news = [loader, f"{args.build}/bench/win/rest_news.exe"]
        rows = []

        def row(name):
            time.sleep(1)
            r = rates([tree, floor_pid], args.seconds)
            rows.append((name, r[tree], r[floor_pid]))
            print(f"{name:<22} {100 * r[tree][0]:7.3f} {r[tree][1]:7.2f}   "
                  f"{100 * r[floor_pid][0]:7.3f} {r[floor_pid][1]:7.2f}", flush=True)

        print(f"{'tree':<22} {'cpu %':>7} {'cs/s':>7}   {'floor %':>7} {'cs/s':>7}")
        row("playing")
        for rest, back in (("lock", "unlock"), ("display-off", "display-on")):
            subprocess.run(news + [rest], env=env, check=True)
            row(f"resting ({rest})")
            subprocess.run(news + [back], env=env, check=True)
        standin = subprocess.Popen(
            [loader, f"{args.build}/tests/e2e/pw_standin.exe", "--no-region", "--alpha", "none",
             "--at", "0,0", "--size", args.screen, "--foreground"], env=env)
        processes.append(standin)
        time.sleep(8)  # the playing tree looks every 50 frames where no WinEvent arrives
        row("hidden (full screen)")
        return rows
    finally:
        stop(processes, loader, env)


def measure_watch(args, env, loader, prefix, watch_first):
    """The watching tree and the plain one side by side; which starts first (at the stored
    place, the other at a random one) is swapped between two runs."""
    exe = os.path.basename(args.exe)
    processes = []
    try:
        reg_dword(loader, env, "HideFullScreen", 1 if watch_first else 0)
        processes.append(subprocess.Popen([loader, args.exe], env=env))
        first = new_pid(exe, prefix, [])
        time.sleep(args.settle)  # read its setting before the next start changes it
        reg_dword(loader, env, "HideFullScreen", 0 if watch_first else 1)
        processes.append(subprocess.Popen([loader, args.exe, "add"], env=env))
        second = new_pid(exe, prefix, [first])
        time.sleep(args.settle)
        r = rates([first, second], args.seconds * 2)
        on, off = (r[first], r[second]) if watch_first else (r[second], r[first])
        print(f"watch on:  cpu {100 * on[0]:6.2f} %  {on[1]:7.2f} cs/s")
        print(f"watch off: cpu {100 * off[0]:6.2f} %  {off[1]:7.2f} cs/s")
        print(f"wake-ups with the watch: {100 * (on[1] / off[1] - 1):+.2f} %", flush=True)
    finally:
        stop(processes, loader, env)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--arch", default="win32", choices=["win32", "win64"])
    ap.add_argument("--exe")
    ap.add_argument("--build")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--settle", type=float, default=4)
    ap.add_argument("--screen", default="1280,1024")
    ap.add_argument("--skin", type=int, default=1)
    ap.add_argument("--prefix")
    args = ap.parse_args()
    release = f"{ROOT}/build/release-{args.arch}/app/pinewhisk.exe"
    args.exe = os.path.abspath(args.exe or (release if os.path.exists(release) else
                                            f"{ROOT}/build/{args.arch}/app/pinewhisk.exe"))
    args.build = os.path.abspath(args.build or f"{ROOT}/build/{args.arch}")
    prefix = os.path.abspath(args.prefix or f"/tmp/pw-resting-{args.arch}")
    if not os.environ.get("DISPLAY"):
        sys.exit("resting_cost.py: DISPLAY is not set")
    if not os.path.exists(f"{prefix}/user.reg"):
        playing_cost.shell_with_env(args.arch, prefix, "pw_make_prefix")
    env, loader = playing_cost.wine_env(args.arch, prefix)
    # At the same place every start, away from the stand-in's edges.
    reg_dword(loader, env, "Left", 400)
    reg_dword(loader, env, "Top", 300)
    reg_dword(loader, env, "Skin", args.skin)
    print(f"{os.path.basename(args.exe)} ({args.arch}), {args.seconds:g} s each")
    measure_rest(args, env, loader, prefix)
    for watch_first in (True, False):
        measure_watch(args, env, loader, prefix, watch_first)


if __name__ == "__main__":
    main()
