#!/usr/bin/env python3
"""Where reading costs CPU time beyond its instructions, on machines whose processor
counters a process cannot read (virtual machines mostly): runs each side of the reading
benchmark (bench_svg_read_sides: the reader and the event floor) under valgrind's cache
and branch simulation, N + 1 rounds and 1 round, and prints per round of the set the
difference of the two divided by N: instructions, mispredicted conditional and indirect
branches, first-level instruction misses, and first-level data misses on reading and on
writing, for each side and their ratio. With --functions, the reader's functions that
mispredict most. With --atomics, instead, the atomic read-modify-write operations
(lock-prefixed instructions, and exchanges with memory) each side executes per round, by
library, and the reader's functions that execute most: the simulation prices one as any
instruction, where the processor spends some twenty cycles on it.

A simulated processor predicts and caches more simply than a real one, so the counts are
not the hardware's, but a side's share of them tells where time goes that the instruction
count does not show: a mispredicted branch costs some fifteen cycles, a first-level miss
about ten.

    bench/svg_read_costs.py <bench_svg_read_sides> [tests|icons|documents] [rounds] [--functions|--atomics]
"""

import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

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


def executions_by_instruction(output):
    """{(object, function): {address: executions}} from a run with --dump-instr=yes;
    addresses are the object's own, as its disassembly shows them."""
    names = {"ob": {}, "fn": {}}
    counts = defaultdict(lambda: defaultdict(int))
    current = {"ob": None, "fn": None}
    position = [0, 0]
    call_cost_next = False

    def field(text, previous):
        if text == "*":
            return previous
        if text[0] in "+-":
            return previous + int(text, 0)
        return int(text, 0)

    with open(output) as lines:
        for row in lines:
            found = re.match(r"(c?)(ob|fn)=\((\d+)\)\s*(.*)", row)
            if found:
                called, kind, number, name = found.groups()
                if name:
                    names[kind][number] = name.strip()
                if not called:
                    current[kind] = names[kind].get(number)
                continue
            if row.startswith("calls="):
                call_cost_next = True
                continue
            if not row[:1] or not (row[0].isdigit() or row[0] in "+-*"):
                continue
            fields = row.split()
            position = [field(fields[0], position[0]), field(fields[1], position[1])]
            if call_cost_next:
                # The inclusive cost of a call, not the instruction's own.
                call_cost_next = False
                continue
            counts[(current["ob"], current["fn"])][position[0]] += int(fields[2])
    return counts


def atomic_addresses(library, cache={}):
    if library not in cache:
        text = subprocess.run(["objdump", "-d", "--no-show-raw-insn", library],
                              capture_output=True, text=True).stdout
        found = set()
        for row in text.splitlines():
            instruction = re.match(r"\s*([0-9a-f]+):\s+(.*)", row)
            if instruction and (instruction.group(2).startswith("lock ") or
                                (instruction.group(2).startswith("xchg") and "(" in instruction.group(2))):
                found.add(int(instruction.group(1), 16))
        cache[library] = found
    return cache[library]


def atomics(output):
    """Executions of atomic instructions by (library, function)."""
    result = defaultdict(int)
    for (library, function), addresses in executions_by_instruction(output).items():
        if not library or not library.startswith("/"):
            continue
        locked = atomic_addresses(library)
        total = sum(count for address, count in addresses.items() if address in locked)
        if total:
            result[(os.path.basename(library), function)] += total
    return result


def atomics_per_round(binary, side, rounds, document_set, folder):
    def run_once(count):
        output = os.path.join(folder, f"{side}.{count}.atomics")
        subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes", f"--callgrind-out-file={output}",
                        binary, side, str(count), document_set],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return atomics(output)
    many, once = run_once(rounds + 1), run_once(1)
    return {key: (many[key] - once.get(key, 0)) / rounds for key in many}


def report_atomics(binary, document_set, rounds):
    with tempfile.TemporaryDirectory() as folder:
        sides = {side: atomics_per_round(binary, side, rounds, document_set, folder) for side in ("reader", "floor")}
    print(f"atomic operations per round of the {document_set}, {rounds} rounds:")
    for side, counts in sides.items():
        by_library = defaultdict(float)
        for (library, _), count in counts.items():
            by_library[library] += count
        shown = ", ".join(f"{library} {count:.0f}" for library, count in sorted(by_library.items()) if count >= 0.5)
        print(f"{side:8} {sum(by_library.values()):9.0f}  {shown}")
    print("\nthe reader's functions by atomic operations per round:")
    for (library, function), count in sorted(sides["reader"].items(), key=lambda item: -item[1])[:15]:
        if count >= 0.5:
            print(f"{count:9.0f}  {function[:100]} ({library})")


def main():
    arguments = [argument for argument in sys.argv[1:] if not argument.startswith("--")]
    if not arguments:
        sys.exit(__doc__)
    binary = arguments[0]
    document_set = arguments[1] if len(arguments) > 1 else "documents"
    rounds = int(arguments[2]) if len(arguments) > 2 else 5
    if "--atomics" in sys.argv:
        report_atomics(binary, document_set, rounds)
        return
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
