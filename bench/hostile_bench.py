#!/usr/bin/env python3
"""Hostile grep benchmark: a pattern that backtracks without end on V8's engine, against
ripgrep over the Linux tree, both pinned to two cores (taskset -c 0,1), interleaved in one run;
the time of a one-file grep while that search runs; the server's resident growth over one
16 MiB line of letters searched for \\pL+.

Usage: bench/hostile_bench.py [--rounds N] [--tree DIR]
Needs what bench/grep_bench.py needs, taskset, and root (to reset the server's peak resident
size through /proc/PID/clear_refs).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from grep_bench import CLIENT, RG, ours_matches, prepare_tree, rg_matches, timed  # noqa: E402

PIN = ["taskset", "-c", "0,1"]
PATTERN = r"(\w+\s?)+$"
PARTS = ["lines", "concurrent", "killed", "memory"]


def server_processes(socket):
    """The pids of the server's processes."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = open(f"/proc/{pid}/cmdline", "rb").read()
            environ = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
        except OSError:
            continue
        if b"start-server.js" in cmdline and f"NUVRA_SEARCH_SOCKET_PATH={socket}".encode() in environ:
            pids.append(pid)
    return pids


def cpu_seconds(pids):
    """User and system time of the processes, summed, in seconds."""
    total = 0
    for pid in pids:
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total / os.sysconf("SC_CLK_TCK")


def server_memory(socket, field):
    """A field of the server's processes' status (VmRSS, VmHWM), summed, in kB."""
    total = 0
    for pid in server_processes(socket):
        try:
            status = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status") if ":" in line)
            total += int(status[field].split()[0])
        except OSError:
            continue
    return total


def reset_peak(socket):
    """Makes each server process's peak resident size (VmHWM) its present one."""
    for pid in server_processes(socket):
        with open(f"/proc/{pid}/clear_refs", "w") as out:
            out.write("5")


def start(tree, env):
    """Starts a server for `tree` on two cores, once the one before it has gone."""
    subprocess.run(["rm", "-rf", env["XDG_CACHE_HOME"]], check=True)
    subprocess.run([CLIENT, "--stop"], cwd=tree, env=env, capture_output=True)
    while server_processes(env["NUVRA_SEARCH_SOCKET_PATH"]):
        time.sleep(0.1)
    subprocess.run([*PIN, CLIENT, "grep", "x", "--max-matches", "1"], cwd=tree, env=env, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--tree", default="/tmp/nuvra-bench-linux")
    parser.add_argument("--only", action="append", choices=PARTS, help="run only the named part(s)")
    args = parser.parse_args()
    wanted = lambda part: not args.only or part in args.only  # noqa: E731
    prepare_tree(args.tree)
    socket = "/tmp/nuvra-hostile-bench.sock"
    env = {"PATH": os.environ["PATH"], "NUVRA_SEARCH_SOCKET_PATH": socket, "XDG_CACHE_HOME": "/tmp/nuvra-hostile-bench-cache"}
    start(args.tree, env)

    # The whole tree (whose answer passes the server's size limit of 128 MiB: the server's
    # lines are then the first part of rg's), and the C files of four directories, whose answer
    # fits; and "\w$", which finds the same lines on V8's engine, for what the rest costs.
    scoped = ["fs/**/*.[ch]", "kernel/**/*.[ch]", "mm/**/*.[ch]", "net/**/*.[ch]"]
    for pattern, scope in ((PATTERN, []), (PATTERN, scoped), (r"\w$", scoped)) if wanted("lines") else ():
        ours, theirs, ratios = [], [], []
        ours_globs = [arg for glob in scope for arg in ("--glob", glob)]
        rg_globs = [arg for glob in scope for arg in ("-g", glob)]
        for _ in range(args.rounds):
            t_ours, out_ours = timed([*PIN, CLIENT, "grep", pattern, *ours_globs], args.tree, env)
            t_rg, out_rg = timed([*PIN, *RG, *rg_globs, pattern, "."], args.tree, env)
            ours.append(t_ours)
            theirs.append(t_rg)
            ratios.append(t_ours / t_rg)
        mine, rgs = ours_matches(out_ours), rg_matches(out_rg)
        closing = out_ours.rstrip(b"\n").rsplit(b"\n", 1)[-1].decode("utf-8", "replace")
        print(f"{pattern} over {' '.join(scope) or 'the whole tree'} at 2 cores: client {statistics.median(ours):.2f} s, "
              f"rg {statistics.median(theirs):.2f} s, ratio {statistics.median(ratios):.2f}, {len(mine)} lines (rg {len(rgs)}), "
              f"same (path, line) set as rg: {'yes' if mine == rgs else 'NO'}, all of the server's among rg's: "
              f"{'yes' if mine <= rgs else 'NO'}; the server's closing line: {closing}")

    # A one-file grep while the hostile search runs.
    quick = []
    for _ in range(args.rounds if wanted("concurrent") else 0):
        slow = threading.Thread(target=timed, args=([*PIN, CLIENT, "grep", PATTERN], args.tree, env))
        slow.start()
        time.sleep(1.0)
        t_quick, _ = timed([*PIN, CLIENT, "grep", "module_init", "--glob", "kernel/fork.c"], args.tree, env)
        quick.append(t_quick)
        slow.join()
    if quick:
        print(f"one-file grep during it: median {statistics.median(quick):.3f} s, worst {max(quick):.3f} s")

    # A client killed during the hostile search: the server's CPU time after the kill.
    pids = server_processes(socket)
    after = []
    for _ in range(args.rounds if wanted("killed") else 0):
        client = subprocess.Popen([*PIN, CLIENT, "grep", PATTERN], cwd=args.tree, env=env, stdout=subprocess.DEVNULL)
        time.sleep(1.0)
        client.kill()
        client.wait()
        killed = cpu_seconds(pids)
        time.sleep(0.1)
        at_100ms = cpu_seconds(pids) - killed
        time.sleep(0.9)
        after.append((at_100ms, cpu_seconds(pids) - killed))
    if after:
        print("server CPU time after a killed client: "
              + ", ".join(f"{first:.2f} CPU-s in 0.1 s, {second:.2f} in 1 s" for first, second in after))
    subprocess.run([CLIENT, "--stop"], cwd=args.tree, env=env, capture_output=True)

    # One line of 16 MiB of letters: the server's resident growth over \pL+, from a server that
    # has searched for "x" only, and from one that has searched for \pL+ over a short line (the
    # tables of Unicode classes made then are the same for any line).
    for warm in (False, True) if wanted("memory") else ():
        memory(env, warm)


def memory(env, warm):
    with tempfile.TemporaryDirectory() as tree:
        with open(os.path.join(tree, "line.txt"), "w") as out:
            out.write("abcdefghij" * ((16 << 20) // 10) + "\n")
        with open(os.path.join(tree, "short.txt"), "w") as out:
            out.write("abc\n")
        start(tree, env)
        if warm:
            subprocess.run([*PIN, CLIENT, "grep", r"\pL+", "--glob", "short.txt"], cwd=tree, env=env, capture_output=True)
        socket = env["NUVRA_SEARCH_SOCKET_PATH"]
        reset_peak(socket)
        before = server_memory(socket, "VmRSS")
        took, output = timed([*PIN, CLIENT, "grep", r"\pL+", "--glob", "line.txt"], tree, env)
        peak = server_memory(socket, "VmHWM")
        print(f"\\pL+ over one 16 MiB line{' (after one over a short line)' if warm else ''}: {took:.2f} s, {len(output) / 1e6:.1f} MB of answer, "
              f"server resident {before // 1024} MB before, peak {peak // 1024} MB during (growth {(peak - before) // 1024} MB)")
        subprocess.run([CLIENT, "--stop"], cwd=tree, env=env, capture_output=True)


if __name__ == "__main__":
    main()
