#!/usr/bin/env python3
"""Where reading costs CPU time beyond its instructions, on machines whose processor
counters a process cannot read (virtual machines mostly): runs each side of the reading
benchmark (bench_svg_read_sides: the reader and the event floor) under valgrind's cache
and branch simulation, N + 1 rounds and 1 round, and prints per round of the set the
difference of the two divided by N: instructions, mispredicted conditional and indirect
branches, first-level instruction misses, and first-level data misses on reading and on
writing, for each side and their ratio. With --functions, the reader's functions that
mispredict most.

A simulated processor predicts and caches more simply than a real one, so the counts are
not the hardware's, but a side's share of them tells where time goes that the instruction
count does not show: a mispredicted branch costs some fifteen cycles, a first-level miss
about ten.

    bench/svg_read_costs.py <bench_svg_read_sides> [tests|icons|documents] [rounds] [--functions]
"""

import os
import re
import subprocess
import sys
import tempfile

EVENTS = ["Ir", "Bcm", "Bim", "I1mr", "D1mr", "D1mw"]
LABELS = ["instructions", "branch misses", "indirect misses", "L1i misses", "L1d read misses", "L1d write misses"]


def run(binary, side, rounds, document_set, folder):
    """The callgrind output of `rounds` rounds of one side."""
    output = os.path.join(folder, f"{side}.{rounds}.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--cache-sim=yes", "--branch-sim=yes",
                    f"--callgrind-out-file={output}", binary, side, str(rounds), document_set],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return output


def counts_by_function(output):
    """Each function's events, and the program's totals under "total"."""
    text = subprocess.run(["callgrind_annotate", "--show=" + ",".join(EVENTS), "--threshold=100", output],
                          check=True, capture_output=True, text=True).stdout
    number = r"([\d,]+|\.)\s*(?:\([^)]*\))?\s+"
    line = re.compile(r"^\s*" + number * len(EVENTS) + r"(\S.*)$")
    counts = {}
    for row in text.splitlines():
        found = line.match(row)
        if not found:
            continue
        values = [0 if value == "." else int(value.replace(",", "")) for value in found.groups()[:len(EVENTS)]]
        name = found.group(len(EVENTS) + 1)
        counts["total" if name.startswith("PROGRAM TOTALS") else name.split(" [")[0]] = values
    return counts


def per_round(binary, side, rounds, document_set, folder):
    many = counts_by_function(run(binary, side, rounds + 1, document_set, folder))
    once = counts_by_function(run(binary, side, 1, document_set, folder))
    return {name: [(a - b) / rounds for a, b in zip(values, once.get(name, [0] * len(EVENTS)))]
            for name, values in many.items()}


def main():
    arguments = [argument for argument in sys.argv[1:] if not argument.startswith("--")]
    if not arguments:
        sys.exit(__doc__)
    binary = arguments[0]
    document_set = arguments[1] if len(arguments) > 1 else "documents"
    rounds = int(arguments[2]) if len(arguments) > 2 else 5
    with tempfile.TemporaryDirectory() as folder:
        reader = per_round(binary, "reader", rounds, document_set, folder)
        floor = per_round(binary, "floor", rounds, document_set, folder)
    print(f"per round of the {document_set}, {rounds} rounds simulated:")
    print(f"{'':18} {'reader':>12} {'floor':>12} {'ratio':>7}")
    for index, label in enumerate(LABELS):
        ours, theirs = reader["total"][index], floor["total"][index]
        ratio = f"{ours / theirs:7.2f}" if theirs else "    n/a"
        print(f"{label:18} {ours:12.0f} {theirs:12.0f} {ratio}")
    if "--functions" in sys.argv:
        print("\nthe reader's functions by mispredicted branches per round (conditional + indirect):")
        rows = sorted(((values[1] + values[2], name) for name, values in reader.items() if name != "total"),
                      reverse=True)
        for misses, name in rows[:25]:
            print(f"{misses:9.0f}  {name[:120]}")


if __name__ == "__main__":
    main()
