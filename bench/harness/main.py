"""bench/run's phases in order: build, inputs, the probe round trip, the runs, the report."""

from __future__ import annotations

import argparse
import datetime
import os
import shlex
import time
from pathlib import Path

from .building import build, build_launcher
from .inputs import Inputs, gather_inputs
from .layout import SCRATCH
from .measuring import sanity_check
from .messages import FAILURES, loud, notice, say
from .micro import run_micro_benchmarks
from .options import parse_args, results_path
from .report import LargeResults, RunInfo, git_revision, render
from .runs import measure_all
from .scaling import section as threads_section, threaded_tools
from .sized import builds, build_tool, measure_sized
from .tools import Tool, select_large_tools, select_tools, wants


def build_phase(a: argparse.Namespace, tools: list[Tool], run_micro: bool, log: Path) -> tuple[list[Tool], set[str]]:
    """Build what the run needs; returns the tools still measurable and the targets that did not build."""
    wants_tovix = any(t.family.startswith("tovix") for t in tools)
    unbuilt: set[str] = set()
    if not a.no_build and (wants_tovix or run_micro):
        unbuilt = build(log)
    if "tovix" in unbuilt and any(t.family == "tovix" for t in tools):
        loud("tovix did not build; it is left out")
    if "tovix-plain" in unbuilt and any(t.family == "tovix-plain" for t in tools):
        notice("tovix-plain did not build (the plain-model build is not complete in the tree); "
               "carrying on without tovix-plain")
    # A target that failed to build may have left an older binary behind: never measure that.
    tools = [t for t in tools if not (t.family.startswith("tovix") and Path(t.program).name in unbuilt)]
    return tools, unbuilt


def write_report(path: Path, report: str) -> int:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(report)
    say("\n" + report)
    say(f"== results written to {path}")
    if FAILURES:
        say(f"\n!!! {len(FAILURES)} FAILURE(S):")
        for f in FAILURES:
            say(f"!!!   {f.splitlines()[0]}")
        return 1
    return 0


def main(argv: list[str]) -> int:
    a = parse_args(argv)
    SCRATCH.mkdir(parents=True, exist_ok=True)
    work = SCRATCH / "work"
    work.mkdir(exist_ok=True)
    build_log = SCRATCH / "build.log"
    load_start = os.getloadavg()[0]
    info = RunInfo(
        command="bench/run" + ("" if not argv else " " + shlex.join(argv)),
        started=datetime.datetime.now(datetime.timezone.utc),
        t_start=time.monotonic(),
        revision=git_revision(),  # of the tree that is built now, not of whatever lands during the run
        runs=a.runs, stress_runs=a.stress_runs, load_start=load_start)

    tools, large_tools = select_tools(a), select_large_tools(a)
    threads_tools = threaded_tools() if a.threads and wants(a, "tovix") else []
    run_micro = wants(a, "micro")
    kept, unbuilt = build_phase(a, tools + large_tools + threads_tools, run_micro, build_log)
    tools, large_tools = [t for t in tools if t in kept], [t for t in large_tools if t in kept]
    threads_tools = [t for t in threads_tools if t in kept]
    launcher = build_launcher(build_log)

    inputs = gather_inputs(a, measuring=bool(tools or large_tools))
    if not inputs.all:  # e.g. --large --no-corpus --no-stress: the large input alone
        tools = []
    if not inputs.large:
        large_tools = []
        threads_tools = []

    # The stress inputs by size are measured by the tovix builds only (tovix-plain needs hours there).
    sized_builds = builds(a, wants(a, "tovix") and "tovix" not in unbuilt) if inputs.sized or inputs.crafted else []

    say("== checking the tools with a small round trip")
    tools = sanity_check(launcher, tools, work)
    large_tools = sanity_check(launcher, large_tools, work)
    threads_tools = sanity_check(launcher, threads_tools, work)
    probed = {t.family for t in sanity_check(launcher, [build_tool(b, ("-b0", "-l7")) for b in sized_builds], work)}
    sized_builds = [b for b in sized_builds if b.label in probed]
    if not tools and not run_micro and not sized_builds and not large_tools and not threads_tools:
        say("no tool left to measure")
        return 1

    measured = measure_all(launcher, tools, inputs, a.runs, a.stress_runs, a.timeout, work, load_start)
    # The large input goes through the same interleaved, rotated runs, with its own two tools.
    large = measure_all(launcher, large_tools, Inputs(main=[inputs.large] if inputs.large else [], stress=[]),
                        a.runs, a.runs, a.timeout, work, measured.peak_load, "the large input")
    # The thread counts go through the same runs, each count in turn.
    threaded = measure_all(launcher, threads_tools, Inputs(main=[inputs.large] if inputs.large else [], stress=[]),
                           a.runs, a.runs, a.timeout, work, large.peak_load, "the large input, by threads")
    sized = measure_sized(launcher, sized_builds, inputs, a.stress_runs, a.timeout, work, threaded.peak_load)
    measured.peak_load = sized.peak_load
    info.load_end = os.getloadavg()[0]
    micro = run_micro_benchmarks(unbuilt, a.timeout) if run_micro else {}

    report = render(info, inputs, tools, measured, micro, sized, LargeResults(large_tools, large) if large_tools else None)
    if threads_tools and inputs.large:
        report = report.rstrip("\n") + "\n\n" + threads_section(inputs.large, threads_tools, threaded, work) + "\n"
    return write_report(results_path(a), report)
