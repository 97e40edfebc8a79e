"""The command line of bench/run."""

from __future__ import annotations

import argparse
from pathlib import Path

from .inputs import DEFAULT_LARGE_SIZE, DEFAULT_STRESS_SIZES, STRESS_INPUTS
from .layout import BENCH_DIR, BUILD_DIR
from .streamed import DEFAULT_STREAMED_SIZE
from .tools import all_tools, checksum_tools, large_tools_all
from .units import parse_size


def parse_args(argv: list[str]) -> argparse.Namespace:
    families = "tovix, tovix-plain, gzip, bzip2, xz, zstd, micro (the model-update micro-benchmark)"
    keys = ", ".join(t.key for t in all_tools() + large_tools_all())
    stress_names = " / ".join(s.name for s in STRESS_INPUTS) + " (all sizes, or one: records-le-4M), crafted-records"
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
        if not stress.by_size:
            p.add_argument(stress.size_option, type=parse_size, default=stress.default_size, help=stress.size_help)
    p.add_argument("--stress-sizes", type=parse_sizes, default=list(DEFAULT_STRESS_SIZES),
                   help="sizes of the stress inputs by size, comma-separated (default 1M,4M,16M); "
                   "e.g. 1M for a quick look")
    p.add_argument("--stress-only", action="store_true",
                   help="measure only the stress inputs by size and the crafted container, with tovix "
                   "(and the --tovix-build binaries): no corpus, no peers, no tovix-plain, no micro-benchmarks")
    p.add_argument("--large", action="store_true",
                   help="also measure tovix and tovix-plain at -b9 -l9 on the corpus files joined into "
                   "one 30 MiB input (about a minute per direction for tovix-plain)")
    p.add_argument("--large-only", action="store_true",
                   help="measure only that: no corpus, no stress inputs, no peers, no micro-benchmarks")
    p.add_argument("--large-size", type=parse_size,
                   help="size of the large input (default 30M); smaller for a quick look")
    p.add_argument("--threads", action="store_true",
                   help="also measure tovix's encoder at 1, 2, 4 and 8 threads (TOVIX_THREADS) at -b3 -l6 "
                   "and -b9 -l9 on the large input")
    p.add_argument("--threads-only", action="store_true",
                   help="measure only that: no corpus, no stress inputs, no peers, no tovix-plain, no "
                   "micro-benchmarks")
    p.add_argument("--checksum", action="store_true",
                   help="also measure tovix with TOVIX_CHECKSUM=1 (the integrity trailer) at both option sets, "
                   "beside tovix without it")
    p.add_argument("--chart-only", action="store_true",
                   help="only the chart of compression ratio against speed: tovix at -b0 -l7 and -b3 -l6 "
                   "on 1 and 4 threads and the peers at their levels on the corpus; draws bench/chart.svg "
                   "(beside --output when given) with matplotlib, the table to build/bench/results-chart.md")
    p.add_argument("--streamed", action="store_true",
                   help="only stream a generated input of more than 4 GiB (default 4400M) through "
                   "tovix's encoder and decoder in pipes and compare what comes back; no file of that "
                   "size is written (a few minutes)")
    p.add_argument("--streamed-size", type=parse_size,
                   help="size of the streamed input (default 4400M); smaller for a quick look")
    p.add_argument("--tovix-build", action="append", default=[], type=labelled_build, metavar="LABEL=PATH",
                   help="another tovix binary to measure beside build/bench/tovix on the stress inputs by "
                   "size and the crafted container (e.g. a build of another branch); may be repeated")
    p.add_argument("--timeout", type=int, default=900,
                   help="seconds one encode or decode may take before it is killed and that tool/file "
                   "pair is dropped from later runs (default 900; 0: no limit)")
    p.add_argument("--no-build", action="store_true", help="use the binaries already in build/bench")
    p.add_argument("--output", type=Path, help="where to write the Markdown results (default: "
                   "bench/results.md for a full run, build/bench/results.md for a restricted one)")
    a = p.parse_args(argv)
    if a.streamed_size is not None and not a.streamed:
        p.error("--streamed-size needs --streamed")
    if a.streamed:
        others = [o for o, v in [("--large", a.large), ("--large-only", a.large_only), ("--stress-only", a.stress_only),
                                 ("--only", a.only), ("--skip", a.skip), ("--files", a.select), ("files", a.files)] if v]
        if others:
            p.error(f"--streamed runs alone; leave out {', '.join(others)}")
        if a.streamed_size is None:
            a.streamed_size = DEFAULT_STREAMED_SIZE
        elif a.streamed_size < 1:
            p.error("--streamed-size must be at least 1 byte")
    if a.stress_only:
        if a.no_stress:
            p.error("--stress-only and --no-stress leave nothing to measure")
        a.no_corpus = True
        if a.only:
            p.error("--stress-only chooses the tools itself; leave out --only")
        a.only = "tovix"
    if a.large_only:
        if a.stress_only:
            p.error("--large-only and --stress-only each measure one thing; choose one")
        if any(n not in LARGE_FAMILIES for n in (a.only or "").split(",") if n):
            p.error("--large-only measures tovix and tovix-plain; --only may name only those")
        a.large = a.no_corpus = a.no_stress = True
        a.only = a.only or "tovix,tovix-plain"
    if a.chart_only:
        if a.stress_only or a.large_only or a.threads_only or a.streamed or a.large or a.threads:
            p.error("--chart-only measures one thing; leave out the other runs")
        if a.only or a.skip or a.files:
            p.error("--chart-only chooses its tools itself and measures the corpus (--files may narrow it)")
        a.no_stress = True
    if a.threads_only:
        if a.stress_only or a.large_only:
            p.error("--threads-only measures one thing; leave out --stress-only and --large-only")
        a.threads = a.no_corpus = a.no_stress = True
        a.only = "tovix"
    if a.large and a.stress_only:
        p.error("--stress-only measures tovix alone; leave out --large, or run --large-only")
    if a.large_size is not None and not (a.large or a.threads):
        p.error("--large-size needs --large, --large-only, --threads or --threads-only")
    if a.large_size is None:
        a.large_size = DEFAULT_LARGE_SIZE
    elif a.large_size < 1:
        p.error("--large-size must be at least 1 byte")
    if a.runs < 1:
        p.error("--runs must be at least 1")
    if a.stress_runs is None:
        a.stress_runs = a.runs
    if not 1 <= a.stress_runs <= a.runs:
        p.error("--stress-runs must be between 1 and --runs")
    checksummed = checksum_tools()
    known = ({t.family for t in all_tools() + checksummed} | {t.key for t in all_tools() + checksummed + large_tools_all()}
             | {"micro"})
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


# What --only may name with --large-only: the two builds, or one of them at the large settings.
LARGE_FAMILIES = {"tovix", "tovix-plain"} | {t.key for t in large_tools_all()}


def parse_sizes(text: str) -> list[int]:
    sizes = [parse_size(t) for t in text.split(",") if t.strip()]
    if not sizes or any(s < 1 for s in sizes):
        raise argparse.ArgumentTypeError(f"not a list of sizes: {text!r} (example: 1M,4M,16M)")
    return sorted(set(sizes))


def labelled_build(text: str) -> tuple[str, Path]:
    label, sep, path = text.partition("=")
    if not sep or not label or not path:
        raise argparse.ArgumentTypeError(f"not LABEL=PATH: {text!r}")
    if label in ("tovix", "tovix-plain") or not label.replace("-", "").replace("_", "").isalnum():
        raise argparse.ArgumentTypeError(f"label {label!r}: letters, digits, - and _, and not tovix or tovix-plain")
    return label, Path(path).resolve()


def results_path(a: argparse.Namespace) -> Path:
    """--output, or bench/results.md for a full run; a restricted run never overwrites the
    published figures."""
    if a.streamed:
        return a.output or BUILD_DIR / "results-streamed.md"
    if a.chart_only:
        return a.output or BUILD_DIR / "results-chart.md"
    restricted = bool(a.only or a.skip or a.select or a.no_corpus or a.no_stress or a.stress_only
                      or a.tovix_build or a.stress_sizes != list(DEFAULT_STRESS_SIZES)
                      or a.large_only or a.large_size != DEFAULT_LARGE_SIZE)
    return a.output or (BUILD_DIR / "results.md" if restricted else BENCH_DIR / "results.md")
