#!/usr/bin/env python3
"""Client benchmark: the statically linked client against curl --unix-socket and a raw-syscall
floor client, each served by bench/fast_server.c, in one run and round by round.

Usage: bench/client_bench.py [--rounds N] [--client PATH]
Needs: cc, curl, strace (apt-get install curl strace); builds the release client if missing.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "bench", "out")


def build_helpers():
    os.makedirs(OUT, exist_ok=True)
    for name, flags in (("fast_server", []), ("floor_client", []), ("peak_rss", ["-static"])):
        subprocess.run(["cc", "-O2", *flags, "-o", os.path.join(OUT, name),
                        os.path.join(ROOT, "bench", name + ".c")], check=True)


def run(argv, stdout, env=None):
    """Runs argv to its end; returns the seconds it took."""
    start = time.perf_counter()
    status = subprocess.run(argv, stdout=stdout, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, env=env).returncode
    if status != 0:
        sys.exit(f"{argv[0]} failed with {status}")
    return time.perf_counter() - start


def peak_kib(argv, env):
    """The peak resident memory of argv in KiB, measured by the tiny static peak_rss wrapper."""
    done = subprocess.run([os.path.join(OUT, "peak_rss"), *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, check=True)
    return int(done.stderr.split()[-1])


def run_into_pipe(argv, env=None):
    """Runs argv with its standard output read by cat through a pipe."""
    read_end, write_end = os.pipe()
    start = time.perf_counter()
    reader = subprocess.Popen(["cat"], stdin=read_end, stdout=subprocess.DEVNULL)
    proc = subprocess.Popen(argv, stdout=write_end, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, env=env)
    os.close(read_end)
    os.close(write_end)
    proc.wait()
    reader.wait()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--client", default=os.path.join(ROOT, "build", "release", "nuvra-search"))
    args = parser.parse_args()
    if not os.path.exists(args.client):
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "nuvra-search"],
                       cwd=ROOT, check=True)
    build_helpers()

    work = tempfile.mkdtemp(prefix="nuvra-bench-")
    sock = os.path.join(work, "s.sock")
    server = subprocess.Popen([os.path.join(OUT, "fast_server"), sock])
    while not os.path.exists(sock):
        time.sleep(0.01)
    env = dict(os.environ, NUVRA_SEARCH_SOCKET_PATH=sock)
    for name in list(env):
        if name.startswith(("CODEX_", "CURSOR_", "CLAUDE")):
            del env[name]
    devnull = open(os.devnull, "wb")

    def target(q):
        return f"/search?q={q}&k=10&format=text&color=false&decorate=false"

    commands = {
        "client": lambda q: [args.client, q],
        "curl": lambda q: ["curl", "-s", "--unix-socket", sock, "-o", "-", "http://l" + target(q)],
        "floor": lambda q: [os.path.join(OUT, "floor_client"), sock, target(q)],
    }
    figures = {key: {name: [] for name in commands} for key in ("a", "b", "c")}
    for _ in range(args.rounds):
        for name, command in commands.items():
            start = time.perf_counter()
            for _ in range(200):
                run(command("small"), devnull, env)
            figures["a"][name].append(time.perf_counter() - start)
            figures["b"][name].append(run(command("gib"), devnull, env))
            figures["c"][name].append(run_into_pipe(command("lines"), env))

    labels = {"a": "(a) 200 searches, 100-byte answer",
              "b": "(b) 1 GiB body into /dev/null",
              "c": "(c) 256 MiB of 20-byte lines through a pipe"}
    print(f"rounds: {args.rounds}; medians in seconds; ratios are medians of per-round ratios")
    for key, label in labels.items():
        med = {n: statistics.median(v) for n, v in figures[key].items()}
        ratio = {n: statistics.median(a / f for a, f in zip(figures[key][n], figures[key]["floor"]))
                 for n in commands}
        print(f"{label}: client {med['client']:.3f} ({ratio['client']:.2f}x floor), "
              f"curl {med['curl']:.3f} ({ratio['curl']:.2f}x), floor {med['floor']:.3f}")

    if shutil.which("strace"):
        print("(d) system calls on (c):")
        for name in commands:
            log = os.path.join(work, name + ".strace")
            argv = ["strace", "-f", "-c", "-o", log, "-e", "trace=write,writev,read,recvfrom,recvmsg",
                    *commands[name]("lines")]
            run_into_pipe(argv, env)
            counts = {}
            for line in open(log):
                parts = line.split()
                if len(parts) >= 5 and parts[-1] in ("write", "writev", "read", "recvfrom", "recvmsg"):
                    counts[parts[-1]] = int(parts[3])
            writes = counts.get("write", 0) + counts.get("writev", 0)
            receives = counts.get("read", 0) + counts.get("recvfrom", 0) + counts.get("recvmsg", 0)
            print(f"    {name}: {writes} writes, {receives} receives, "
                  f"{writes / max(receives, 1):.3f} writes per receive")
    else:
        print("(d) skipped: strace is not installed")

    print("(e) peak resident memory, KiB:")
    for name, command in commands.items():
        small = peak_kib(command("kib"), env)
        large = peak_kib(command("gib"), env)
        print(f"    {name}: 1 KiB body {small}, 1 GiB body {large}")

    server.kill()
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
