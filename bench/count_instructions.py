#!/usr/bin/env python3
"""Guest instructions a program ran under qemu-user, exactly, from the log of
`qemu-aarch64 -d in_asm,exec,nochain -D LOG`: every translated block's instructions (in_asm, printed
when it is translated, before it first runs) times the times it ran (exec, one line a run; nochain
makes every run of a block a line of its own). Usage: count_instructions.py LOG (a file or a FIFO)."""

import re
import sys

block_start = re.compile(r"^IN:")
instruction = re.compile(r"^0x[0-9a-f]+:\s")
trace = re.compile(r"^Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")

sizes = {}
total = 0
pending_pc = None
pending_count = 0

with open(sys.argv[1], errors="replace") as log:
    for line in log:
        if line.startswith("Trace"):
            if pending_pc is not None:
                sizes[pending_pc] = pending_count
                pending_pc = None
            match = trace.match(line)
            total += sizes[int(match.group(1), 16)]
        elif block_start.match(line):
            if pending_pc is not None:
                sizes[pending_pc] = pending_count
            pending_pc, pending_count = None, 0
            pending_pc = -1
        elif pending_pc is not None and instruction.match(line):
            if pending_pc == -1:
                pending_pc = int(line.split(":")[0], 16)
            pending_count += 1

print(total)
