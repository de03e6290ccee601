#!/usr/bin/env python3
"""Ranked-search benchmark over the Linux source tree: relevance (ten queries whose expected
definition is known: how many land at rank 1 and in the top 10) and the speed of warm ranked
searches, with the server's memory.

Usage: bench/ranked_bench.py [--rounds N] [--tree DIR]
Needs what bench/grep_bench.py needs (the tree is prepared the same way).
"""
import argparse
import json
import os
import statistics
import subprocess
import time

from grep_bench import CLIENT, prepare_tree, report_memory_and_stop

# (query, expected path, expected symbol name)
QUERIES = [
    ("kmalloc", "include/linux/slab.h", "kmalloc"),
    ("copy_from_user", "include/linux/uaccess.h", "copy_from_user"),
    ("task_struct", "include/linux/sched.h", "task_struct"),
    ("kernel_clone", "kernel/fork.c", "kernel_clone"),
    ("vfs_read", "fs/read_write.c", "vfs_read"),
    ("pick next task", "kernel/sched/core.c", "pick_next_task"),
    ("wake up process", "kernel/sched/core.c", "wake_up_process"),
    ("list_add", "include/linux/list.h", "list_add"),
    ("mutex_lock", "kernel/locking/mutex.c", "mutex_lock"),
    ("inode_operations", "include/linux/fs.h", "inode_operations"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tree", default="/tmp/nuvra-bench-linux")
    args = parser.parse_args()
    prepare_tree(args.tree)
    socket = "/tmp/nuvra-ranked-bench.sock"
    env = {"PATH": os.environ["PATH"], "NUVRA_SEARCH_SOCKET_PATH": socket}
    # A cache directory of its own, emptied first: the figures are for a build from cold.
    env["XDG_CACHE_HOME"] = "/tmp/nuvra-ranked-bench-cache"
    subprocess.run(["rm", "-rf", env["XDG_CACHE_HOME"]], check=True)

    def search(query, *extra):
        start = time.perf_counter()
        out = subprocess.run([CLIENT, query, "--json", *extra], cwd=args.tree, env=env,
                             capture_output=True, check=True).stdout
        return time.perf_counter() - start, json.loads(out)

    subprocess.run([CLIENT, "--stop"], cwd=args.tree, env=env, capture_output=True)
    first, answer = search("kmalloc", "-k", "1")
    print(f"first ranked search, server start and load included: {first:.1f} s"
          f"{' (a partial answer: the index was still being built)' if 'partial' in answer else ''}")
    # The index is built in the background; the figures below are for the whole index.
    began = time.perf_counter()
    while "partial" in answer:
        time.sleep(1)
        _, answer = search("kmalloc", "-k", "1")
    print(f"the index was complete {first + time.perf_counter() - began:.1f} s after the first search was sent")

    at_one = in_ten = 0
    for query, path, name in QUERIES:
        _, answer = search(query, "-k", "10", "-s")
        found = [(r["path"], r["name"]) for r in answer["results"]]
        rank = found.index((path, name)) + 1 if (path, name) in found else None
        at_one += rank == 1
        in_ten += rank is not None
        top = f"{found[0][0]} {found[0][1]}" if found else "nothing"
        print(f"  {query!r:20} expected {path} {name}: rank {rank or '-'} (first: {top})")
    print(f"relevance: {at_one} of {len(QUERIES)} at rank 1, {in_ten} in the top 10")

    times = []
    for _ in range(args.rounds):
        for query, _, _ in QUERIES:
            times.append(search(query, "-k", "10")[0])
    print(f"warm ranked search (-k 10, full text): median {statistics.median(times) * 1000:.0f} ms, "
          f"slowest {max(times) * 1000:.0f} ms over {len(times)} searches")
    report_memory_and_stop(socket, args.tree, env)


if __name__ == "__main__":
    main()
