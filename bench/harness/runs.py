"""The measurement runs: every tool on every input, interleaved, with the checks between runs
that the tovix builds write the same bytes."""

from __future__ import annotations

import os
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from .inputs import Inputs
from .measuring import Cell, digest, files_equal, measure_cell, packed_path
from .messages import loud, say
from .tools import Tool


@dataclass
class Measurements:
    cells: dict[tuple[str, str], Cell]                 # (input name, tool key) -> cell
    identical: dict[tuple[str, str], Optional[bool]]   # (input name, option set) -> the builds agree
    peak_load: float                                   # highest 1-minute load seen between measurements


def measure_all(launcher: Path, tools: list[Tool], inputs: Inputs, runs: int, stress_runs: int,
                timeout_s: int, work: Path, load_start: float, what: str = "") -> Measurements:
    """Every tool on every input of inputs.all, `runs` times (`stress_runs` on inputs.stress);
    `what` names the inputs in the progress lines."""
    all_inputs = inputs.all
    for p in all_inputs if tools else []:  # warm the page cache so the first run reads as the others do
        p.read_bytes()

    cells: dict[tuple[str, str], Cell] = {(p.name, t.key): Cell() for p in all_inputs for t in tools}
    first_digest: dict[tuple[str, str], str] = {}
    identical: dict[tuple[str, str], Optional[bool]] = {}
    total = (runs * len(inputs.main) + stress_runs * len(inputs.stress)) * len(tools)
    done = 0
    t_begin = time.monotonic()
    peak_load = load_start
    if tools:
        say(f"== measuring {len(tools)} tool configurations on {what or f'{len(all_inputs)} inputs'}, {runs} run(s)")
    for run in range(runs if tools else 0):
        # Rotate the order each run so that slow drift of the machine does not always hit the same tool.
        order = tools[run % len(tools):] + tools[:run % len(tools)]
        for path in all_inputs:
            if path in inputs.stress and run >= stress_runs:
                continue
            size = path.stat().st_size
            for tool in order:
                done += 1
                cell = cells[(path.name, tool.key)]
                if cell.failed or cell.timed_out:
                    continue
                prefix = f"[{done}/{total}] run {run + 1}/{runs}  {path.name:<15} {tool.label:<22}"
                if measure_cell(launcher, tool, path, size, work, cell, prefix, timeout_s) is None:
                    continue
                peak_load = max(peak_load, os.getloadavg()[0])
                if tool.family.startswith("tovix"):
                    d = digest(packed_path(work, path.name, tool))
                    prev = first_digest.setdefault((path.name, tool.key), d)
                    if d != prev:
                        loud(f"{tool.label} wrote a different file for {path.name} in run {run + 1} than in run 1")
            compare_builds(tools, cells, identical, path, run, work)
        elapsed = time.monotonic() - t_begin
        say(f"== run {run + 1}/{runs}{' of ' + what if what else ''} done after {elapsed:.0f} s")
    return Measurements(cells, identical, peak_load)


def compare_builds(tools: list[Tool], cells: dict[tuple[str, str], Cell],
                   identical: dict[tuple[str, str], Optional[bool]], path: Path, run: int, work: Path) -> None:
    """The two tovix builds must agree byte for byte; records in `identical` whether they did."""
    for fast in (t for t in tools if t.family == "tovix"):
        plain = next((t for t in tools if t.family == "tovix-plain" and t.option_set == fast.option_set), None)
        if plain is None:
            continue
        if any(c.failed or c.timed_out or len(c.samples) <= run
               for c in (cells[(path.name, fast.key)], cells[(path.name, plain.key)])):
            continue
        fast_packed, plain_packed = packed_path(work, path.name, fast), packed_path(work, path.name, plain)
        same = files_equal(fast_packed, plain_packed)
        if not same and identical.get((path.name, fast.option_set)) is not False:
            loud(f"tovix and tovix-plain wrote different files for {path.name} at {fast.option_set} "
                 f"(cmp {fast_packed} {plain_packed})")
        identical[(path.name, fast.option_set)] = same and identical.get((path.name, fast.option_set), True)
