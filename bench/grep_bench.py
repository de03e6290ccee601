#!/usr/bin/env python3
"""Grep benchmark: warm grep searches through the client and the reference server against
ripgrep (rg -n) over a large real source tree, in one run.

Usage: bench/grep_bench.py [--rounds N] [--tree DIR] [--only NAME ...]
Needs: ripgrep and Debian's linux-source package (apt-get install ripgrep linux-source), node,
npm ci done, and the release client (built when missing). The tree is unpacked outside the
repository (default /tmp/nuvra-bench-linux) once.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLIENT = os.path.join(ROOT, "build", "release", "nuvra-search")

# (name, pattern for the server, extra arguments for rg, pattern for rg)
EXPRESSIONS = [
    ("literal", "EXPORT_SYMBOL_GPL", [], "EXPORT_SYMBOL_GPL"),
    ("alternation", "spin_lock_irqsave|mutex_lock_interruptible", [], "spin_lock_irqsave|mutex_lock_interruptible"),
    ("class+repetition", "[A-Z]{4,}_[0-9]+", [], "[A-Z]{4,}_[0-9]+"),
    ("case-insensitive", "(?i)deadbeef", ["-i"], "deadbeef"),
    ("required literal", r"\w+_irqsave\(", [], r"\w+_irqsave\("),
    ("case-insensitive word", r"(?i)\bcookie\b", [], r"(?i)\bcookie\b"),
    # Selective searches: a name found in a few files, which the trigram signatures find unread.
    ("selective", "sched_setaffinity", [], "sched_setaffinity"),
    ("selective+class", r"struct\s+file_operations\s+\w+_fops", [], r"struct\s+file_operations\s+\w+_fops"),
    ("scoped flag", r"(?i:spin)_lock_irq(save|restore)\b", [], r"(?i:spin)_lock_irq(save|restore)\b"),
]
RG = ["rg", "-n", "--no-require-git", "--hidden", "-g", "!.git", "--max-filesize", "16M"]


def prepare_tree(tree):
    """Unpacks linux-source into `tree` and removes the two lines that Debian's packaging adds
    to its top .gitignore ("/*" and "!/debian/"), which would exclude every source file."""
    if not os.path.isdir(tree):
        tarballs = glob.glob("/usr/src/linux-source-*.tar.xz")
        if not tarballs:
            sys.exit("install Debian's linux-source package first")
        os.makedirs(tree)
        subprocess.run(["tar", "xf", tarballs[0], "-C", tree, "--strip-components=1"], check=True)
    ignore = os.path.join(tree, ".gitignore")
    lines = open(ignore).read().split("\n")
    kept = [line for line in lines if line not in ("/*", "!/debian/")]
    if kept != lines:
        open(ignore, "w").write("\n".join(kept))


def timed(argv, cwd, env):
    """Runs argv with its output read through a pipe by cat; returns (seconds, output)."""
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, done.stdout


def server_memory(socket):
    """The resident and peak memory of the server's processes (the server and the process
    standing in for it), summed, in kB."""
    rss = peak = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmdline = open(f"/proc/{pid}/cmdline", "rb").read()
            environ = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
            if b"start-server.js" in cmdline and f"NUVRA_SEARCH_SOCKET_PATH={socket}".encode() in environ:
                status = dict(line.split(":", 1) for line in open(f"/proc/{pid}/status") if ":" in line)
                rss += int(status["VmRSS"].split()[0])
                peak += int(status["VmHWM"].split()[0])
        except OSError:
            continue
    return (f"{rss} kB", f"{peak} kB (the processes' peaks added)") if rss else ("?", "?")


def report_memory_and_stop(socket, tree, env):
    """Prints the server's memory, then stops it."""
    rss, peak = server_memory(socket)
    print(f"server memory: resident {rss}, peak {peak}")
    subprocess.run([CLIENT, "--stop"], cwd=tree, env=env, capture_output=True)


def ours_matches(output):
    lines = output.decode("utf-8", "replace").split("\n")[:-2]  # the closing count, the last line feed
    return {tuple(line.split(":", 2)[:2]) for line in lines}


def rg_matches(output):
    lines = output.decode("utf-8", "replace").split("\n")[:-1]
    return {tuple(line[2:].split(":", 2)[:2]) for line in lines}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tree", default="/tmp/nuvra-bench-linux")
    parser.add_argument("--only", action="append", help="run only the named pattern(s)")
    args = parser.parse_args()
    if not os.path.exists(CLIENT):
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "nuvra-search"], cwd=ROOT, check=True)
    prepare_tree(args.tree)

    socket = "/tmp/nuvra-grep-bench.sock"
    env = {"PATH": os.environ["PATH"], "NUVRA_SEARCH_SOCKET_PATH": socket,
           "XDG_CACHE_HOME": "/tmp/nuvra-grep-bench-cache"}
    subprocess.run(["rm", "-rf", env["XDG_CACHE_HOME"]], check=True)
    subprocess.run([CLIENT, "--stop"], cwd=args.tree, env=env, capture_output=True)
    load, _ = timed([CLIENT, "grep", "EXPORT_SYMBOL_GPL\\(kvm", "--max-matches", "1"], args.tree, env)
    print(f"first search, server start and first load included: {load:.2f} s")
    # The ranking index is built in the background after the load; the grep figures are for a
    # server that has finished it (a grep does not wait for it, but shares the cores with it).
    while b'"partial"' in subprocess.run([CLIENT, "x", "--json", "-k", "1"], cwd=args.tree, env=env,
                                         capture_output=True).stdout:
        time.sleep(1)

    for name, pattern, rg_flags, rg_pattern in EXPRESSIONS:
        if args.only and name not in args.only:
            continue
        ours, theirs, ratios = [], [], []
        for _ in range(args.rounds):
            t_ours, out_ours = timed([CLIENT, "grep", pattern], args.tree, env)
            t_rg, out_rg = timed([*RG, *rg_flags, rg_pattern, "."], args.tree, env)
            ours.append(t_ours)
            theirs.append(t_rg)
            ratios.append(t_ours / t_rg)
        same = ours_matches(out_ours) == rg_matches(out_rg)
        print(f"{name:17} client {statistics.median(ours):.3f} s, rg {statistics.median(theirs):.3f} s, "
              f"ratio {statistics.median(ratios):.2f}, {len(ours_matches(out_ours))} matching lines "
              f"({len(out_ours) / 1e6:.1f} MB of answer), "
              f"same (path, line) set as rg: {'yes' if same else 'NO'}")
    report_memory_and_stop(socket, args.tree, env)


if __name__ == "__main__":
    main()
