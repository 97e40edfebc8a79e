"""The command line of bench/run."""

from __future__ import annotations

import argparse
from pathlib import Path

from .inputs import STRESS_INPUTS
from .layout import BENCH_DIR, BUILD_DIR
from .tools import all_tools
from .units import parse_size


def parse_args(argv: list[str]) -> argparse.Namespace:
    families = "tovix, tovix-plain, gzip, bzip2, xz, zstd, micro (the model-update micro-benchmark)"
    keys = ", ".join(t.key for t in all_tools())
    stress_names = " / ".join(s.name for s in STRESS_INPUTS)
    p = argparse.ArgumentParser(
        prog="bench/run",
        description="Benchmark tovix against its plain-model build and gzip, bzip2, xz and zstd.",
        epilog=f"Tool names for --only/--skip: {families}, or one configuration: {keys}.")
    p.add_argument("files", nargs="*", type=Path, help="extra files to measure besides the corpus")
    p.add_argument("--runs", type=int, default=3, help="runs per tool and file; the median is reported (default 3)")
    p.add_argument("--stress-runs", type=int, help="runs on the stress inputs (default: as --runs); "
                   "the plain build needs minutes per run there")
    p.add_argument("--only", help="comma-separated tools to measure (default: all)")
    p.add_argument("--skip", help="comma-separated tools to leave out")
    p.add_argument("--files", dest="select", help="comma-separated input names to keep "
                   f"(corpus names, stress names {stress_names}, or extra files' base names)")
    p.add_argument("--no-corpus", action="store_true", help="leave out the corpus files")
    p.add_argument("--no-stress", action="store_true", help="leave out the generated stress inputs")
    for stress in STRESS_INPUTS:
        p.add_argument(stress.size_option, type=parse_size, default=stress.default_size, help=stress.size_help)
    p.add_argument("--timeout", type=int, default=900,
                   help="seconds one encode or decode may take before it is killed and that tool/file "
                   "pair is dropped from later runs (default 900; 0: no limit)")
    p.add_argument("--no-build", action="store_true", help="use the binaries already in build/bench")
    p.add_argument("--output", type=Path, help="where to write the Markdown results (default: "
                   "bench/results.md for a full run, build/bench/results.md for a restricted one)")
    a = p.parse_args(argv)
    if a.runs < 1:
        p.error("--runs must be at least 1")
    if a.stress_runs is None:
        a.stress_runs = a.runs
    if not 1 <= a.stress_runs <= a.runs:
        p.error("--stress-runs must be between 1 and --runs")
    known = {t.family for t in all_tools()} | {t.key for t in all_tools()} | {"micro"}
    for opt in ("only", "skip"):
        names = getattr(a, opt)
        if names:
            bad = [n for n in names.split(",") if n and n not in known]
            if bad:
                p.error(f"--{opt}: unknown tool {', '.join(bad)} (known: {families}, {keys})")
    for f in a.files:
        if not f.is_file():
            p.error(f"not a file: {f}")
    return a


def results_path(a: argparse.Namespace) -> Path:
    """--output, or bench/results.md for a full run; a restricted run never overwrites the
    published figures."""
    restricted = bool(a.only or a.skip or a.select or a.no_corpus or a.no_stress)
    return a.output or (BUILD_DIR / "results.md" if restricted else BENCH_DIR / "results.md")
