#!/usr/bin/env python3
"""What the desktop window costs the machine while it stands on a page.

    tools/window_cpu.py [--build DIR] [--seconds 60] [--settle 10] [--runs 1] [-- APP ARGUMENTS...]

Starts a virtual X server (Xvfb) of its own and the app on it with fresh data folders and a
backend where nothing listens (no network work), lets it settle, then measures for --seconds:
the CPU of the app's process tree (the app and any helper process it starts) and of the X
server, read from /proc, as a percentage of one core; the app's threads, context switches
and wake-ups; the frames it painted (the window counts them in a file when asked, at no cost
a frame) and the CPU each frame cost; and afterwards its peak resident memory. A second short
run (the window's shot after one second) gives the CPU the start-up takes. The app stands on
page 0, where a row is always about to start or under way.

On a busy machine the share of a core wobbles from run to run; --runs N measures N times and
reports the median of each figure. The CPU per frame is the steadier figure.
"""
import argparse
import os
import random
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    # The command name is in parentheses and may hold spaces.
    return text[text.rindex(")") + 2:].split()


def cpu_ticks(pid):
    fields = stat_fields(pid)
    return int(fields[11]) + int(fields[12])  # utime, stime


def children():
    """Parent pid to child pids, for every process there is now."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = int(stat_fields(entry)[1])
        except (OSError, ValueError, IndexError):
            continue
        tree.setdefault(ppid, []).append(int(entry))
    return tree


def process_tree(root):
    tree = children()
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(tree.get(pid, []))
    return out


def tree_ticks(root):
    total = 0
    for pid in process_tree(root):
        try:
            total += cpu_ticks(pid)
        except OSError:
            pass  # gone since the listing
    return total


def status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.strip()
    return values


def switches(pid):
    """Context switches of all the process's threads."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            s = status(f"{pid}/task/{tid}")
        except OSError:
            continue
        total += int(s["voluntary_ctxt_switches"]) + int(s["nonvoluntary_ctxt_switches"])
    return total


def answers(socket_path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(socket_path)
            return True
        except OSError:
            return False


def try_xvfb(display):
    """An Xvfb on display (a number, or None: the first free one), or None when it does not
    come up. One that takes a number another X server on this machine still holds (in another
    /tmp, say) ends soon after it starts, so it must still answer a moment later."""
    r, w = os.pipe()
    where = [":" + str(display)] if display is not None else []
    xvfb = subprocess.Popen(
        ["Xvfb"] + where + ["-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                            "-noreset"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    ready, _, _ = select.select([r], [], [], 10)
    number = os.read(r, 16).decode().strip() if ready else ""
    os.close(r)
    path = f"/tmp/.X11-unix/X{number}"
    for _ in range(50):
        if number and xvfb.poll() is None and answers(path):
            time.sleep(0.5)
            if xvfb.poll() is None and answers(path):
                return xvfb, ":" + number
            break
        if xvfb.poll() is not None:
            break
        time.sleep(0.1)
    xvfb.kill()
    xvfb.wait()
    return None


def start_xvfb():
    if not shutil.which("Xvfb"):
        sys.exit("window_cpu: Xvfb is not installed (tools/deps.sh installs xvfb)")
    for display in [None] + random.sample(range(200, 900), 5):
        started = try_xvfb(display)
        if started:
            return started
    sys.exit("window_cpu: Xvfb did not start")


def app_command(args, data):
    return [os.path.join(args.build, "bin", "larkspan"),
            "--documents", os.path.join(data, "documents"),
            "--caches", os.path.join(data, "caches"),
            "--temporary", os.path.join(data, "temporary"),
            "--backend", "http://127.0.0.1:9"] + args.app


FRAME_COUNTER = "LARKSPAN_FRAME_COUNTER"


def environment(display, data, frames=None):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    env.pop(FRAME_COUNTER, None)
    if frames:
        env[FRAME_COUNTER] = frames
    env.pop("WAYLAND_DISPLAY", None)
    if not env.get("XDG_RUNTIME_DIR"):
        runtime = os.path.join(data, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
    return env


def reap(proc):
    """Waits for proc and returns its resource use (the process's own and its children's)."""
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return usage


def measure_startup(args, display):
    with tempfile.TemporaryDirectory(prefix="larkspan-cpu-") as data:
        shot = os.path.join(data, "shot.png")
        proc = subprocess.Popen(app_command(args, data) + ["--shot", shot, "--shot-after", "1000"],
                                env=environment(display, data), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        usage = reap(proc)
        return usage.ru_utime + usage.ru_stime


def frames_painted(path):
    """The window's count of painted frames, which it keeps in the file as it paints."""
    try:
        with open(path, "rb") as f:
            data = f.read(8)
    except FileNotFoundError:
        return 0
    return int.from_bytes(data, sys.byteorder) if len(data) == 8 else 0


def measure_steady(args, display, xvfb):
    with tempfile.TemporaryDirectory(prefix="larkspan-cpu-") as data:
        log_path = os.path.join(data, "app.log")
        counter = os.path.join(data, "frames")
        log = open(log_path, "w")
        proc = subprocess.Popen(app_command(args, data), env=environment(display, data, counter),
                                stdout=log, stderr=log)
        time.sleep(args.settle)
        if proc.poll() is not None:
            sys.exit("window_cpu: the app ended early; its output:\n" + open(log_path).read())
        app0, x0, sw0, t0 = tree_ticks(proc.pid), cpu_ticks(xvfb.pid), switches(proc.pid), time.time()
        f0 = frames_painted(counter)
        time.sleep(args.seconds)
        app1, x1, sw1, t1 = tree_ticks(proc.pid), cpu_ticks(xvfb.pid), switches(proc.pid), time.time()
        f1 = frames_painted(counter)
        s = status(proc.pid)
        tree = process_tree(proc.pid)
        proc.send_signal(signal.SIGTERM)
        usage = reap(proc)
        span = t1 - t0
        frames = f1 - f0
        return {
            "app": 100.0 * (app1 - app0) / TICK / span,
            "fps": frames / span,
            "us_per_frame": 1e6 * (app1 - app0) / TICK / frames if frames else float("nan"),
            "xserver": 100.0 * (x1 - x0) / TICK / span,
            "switches": (sw1 - sw0) / span,
            "threads": int(s["Threads"]),
            "processes": len(tree),
            "peak_rss_mib": usage.ru_maxrss / 1024.0,
        }


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--settle", type=float, default=10)
    p.add_argument("--runs", type=int, default=1, help="measure this many times, give medians")
    p.add_argument("app", nargs="*", help="more arguments for the app (after --)")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    if not os.access(os.path.join(args.build, "bin", "larkspan"), os.X_OK):
        sys.exit(f"window_cpu: {args.build}/bin/larkspan is missing; build it first")
    xvfb, display = start_xvfb()
    runs = []
    try:
        for _ in range(max(1, args.runs)):
            startup = measure_startup(args, display)
            runs.append(dict(measure_steady(args, display, xvfb), startup=startup))
    finally:
        xvfb.terminate()
        xvfb.wait()
    steady = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
    startup = steady["startup"]
    if len(runs) > 1:
        apps = ", ".join(f"{run['app']:.2f}" for run in runs)
        print(f"medians of {len(runs)} runs (app % per run: {apps})")
    print(f"app (process tree), steady: {steady['app']:.2f} % of one core over {args.seconds:g} s")
    if steady["fps"] > 0:
        print(f"frames:                     {steady['fps']:.1f} /s, "
              f"{steady['us_per_frame']:.0f} µs of CPU each (all the app's work over the frames)")
    else:
        print("frames:                     not counted (a build from before the window counted "
              f"them in {FRAME_COUNTER})")
    print(f"X server, steady:           {steady['xserver']:.2f} % of one core")
    print(f"context switches:           {steady['switches']:.0f} /s (all the app's threads)")
    print(f"threads:                    {steady['threads']:.0f} ({steady['processes']:.0f} process(es))")
    print(f"peak RSS:                   {steady['peak_rss_mib']:.0f} MiB")
    print(f"start-up CPU:               {startup:.2f} s (to the first window and one second on)")


if __name__ == "__main__":
    main()
