"""The Markdown report: a header naming the machine and the run, then one table per kind of input,
the two tovix builds against each other, and the micro-benchmarks."""

from __future__ import annotations

import datetime
import os
import platform
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from .inputs import CORPUS_FILES, STRESS_INPUTS, Inputs
from .layout import CORPUS_DIR, REPO
from .measuring import Cell
from .messages import FAILURES, NOTICES
from .micro import MicroResults
from .runs import Measurements
from .sized import SizedMeasurements, section as sized_section
from .tools import Tool
from .units import fmt_frac, fmt_rate, human_size, mbps

REFERENCE_TEXT = "dickens"  # the stress table states its rates as a fraction of this file's


def md_table(header: list[str], rows: list[list[str]], right: set[int]) -> str:
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---:" if i in right else "---" for i in range(len(header))) + "|"]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out)


@dataclass
class Results:
    inputs: list[Path]
    tools: list[Tool]
    cells: dict[tuple[str, str], Cell]   # (input name, tool key) -> cell

    def cell(self, name: str, key: str) -> Optional[Cell]:
        c = self.cells.get((name, key))
        return c if c and c.samples and not c.failed else None

    def rates(self, name: str, key: str, size: int) -> Optional[tuple[float, float]]:
        c = self.cell(name, key)
        if c is None:
            return None
        return mbps(size, c.median("enc_s")), mbps(size, c.median("dec_s"))


def size_table(res: Results, inputs: list[Path], with_reference: bool) -> str:
    header = ["file", "tool", "original", "compressed", "ratio", "bpb", "enc MB/s", "dec MB/s",
              "enc RSS MiB", "dec RSS MiB"]
    if with_reference:
        header += [f"enc vs {REFERENCE_TEXT}", f"dec vs {REFERENCE_TEXT}"]
    rows = []
    for path in inputs:
        size = path.stat().st_size
        for tool in res.tools:
            c = res.cells.get((path.name, tool.key))
            if c is None:
                continue
            if c.failed or not c.samples:
                what = f"timed out ({c.timed_out})" if c.timed_out else "**FAILED**"
                rows.append([path.name, tool.label, human_size(size), what] + [""] * (len(header) - 4))
                continue
            packed = c.samples[-1].size
            ratio = packed / size if size else float("inf")
            enc, dec = mbps(size, c.median("enc_s")), mbps(size, c.median("dec_s"))
            row = [path.name, tool.label, human_size(size), human_size(packed), f"{ratio:.4f}",
                   f"{8 * ratio:.3f}", fmt_rate(enc), fmt_rate(dec),
                   f"{c.median('enc_rss') / 1024:.1f}", f"{c.median('dec_rss') / 1024:.1f}"]
            if with_reference:
                ref_path = next((p for p in res.inputs if p.name == REFERENCE_TEXT), None)
                ref = res.rates(REFERENCE_TEXT, tool.key, ref_path.stat().st_size) if ref_path else None
                row += [fmt_frac(enc / ref[0]) if ref else "–", fmt_frac(dec / ref[1]) if ref else "–"]
            rows.append(row)
    return md_table(header, rows, right=set(range(2, len(header))))


def totals_table(res: Results, inputs: list[Path]) -> str:
    """Whole-corpus figures per tool: summed sizes and summed median times."""
    rows = []
    for tool in res.tools:
        cells = [res.cell(p.name, tool.key) for p in inputs]
        if not inputs or any(c is None for c in cells):
            continue
        orig = sum(p.stat().st_size for p in inputs)
        packed = sum(c.samples[-1].size for c in cells)
        enc_s = sum(c.median("enc_s") for c in cells)
        dec_s = sum(c.median("dec_s") for c in cells)
        rows.append([tool.label, human_size(orig), human_size(packed), f"{packed / orig:.4f}",
                     f"{8 * packed / orig:.3f}", fmt_rate(mbps(orig, enc_s)), fmt_rate(mbps(orig, dec_s))])
    return md_table(["tool", "original", "compressed", "ratio", "bpb", "enc MB/s", "dec MB/s"], rows,
                    right=set(range(1, 7)))


def speedup_table(res: Results, identical: dict[tuple[str, str], Optional[bool]]) -> str:
    rows = []
    fast = {t.option_set: t for t in res.tools if t.family == "tovix"}
    plain = {t.option_set: t for t in res.tools if t.family == "tovix-plain"}
    for path in res.inputs:
        for opts in fast:
            if opts not in plain:
                continue
            a, b = res.cell(path.name, fast[opts].key), res.cell(path.name, plain[opts].key)
            if a is None or b is None:
                continue
            same = identical.get((path.name, opts))
            rows.append([path.name, opts,
                         f"{b.median('enc_s') / a.median('enc_s'):.2f}×",
                         f"{b.median('dec_s') / a.median('dec_s'):.2f}×",
                         "yes" if same else ("**NO**" if same is False else "–")])
    return md_table(["file", "options", "encode speed-up", "decode speed-up", "identical output"], rows,
                    right={2, 3})


def stress_size(paths: list[Path], name: str) -> int:
    return next((p.stat().st_size for p in paths if p.name == name), 0)


def micro_section(micro: MicroResults) -> str:
    text = "## Model update micro-benchmark\n\n`model_update_bench` (ContextModel) and " \
           "`model_update_bench_plain` (the plain reference model), one after the other after the runs above.\n\n"
    fast, plain = micro.get("model_update_bench"), micro.get("model_update_bench_plain")
    if fast and plain:
        rows = [[n, f"{fast[1][n]:.1f}", f"{plain[1][n]:.1f}", f"{plain[1][n] / fast[1][n]:.2f}×"]
                for n in fast[1] if n in plain[1] and fast[1][n] > 0]
        text += md_table(["benchmark", "tovix ns/byte", "plain ns/byte", "speed-up"], rows, right={1, 2, 3}) + "\n\n"
    for name, (console, _) in micro.items():
        text += f"`{name}`:\n\n```\n{console.strip()}\n```\n\n"
    return text.rstrip()


@dataclass
class LargeResults:
    tools: list[Tool]        # tovix and tovix-plain at LARGE_OPTION_SET, as far as they were measured
    measured: Measurements   # their runs on the large input


# What the large input is measured against: tovix at least twice as fast as tovix-plain each way.
LARGE_SPEEDUP_GOAL = 2.0


def large_section(path: Path, large: LargeResults) -> str:
    """The large input's own section: sizes, rates and memory of both builds, then the speed-ups."""
    res = Results([path], large.tools, large.measured.cells)
    size = path.stat().st_size
    whole = sum((CORPUS_DIR / n).stat().st_size for n in CORPUS_FILES if (CORPUS_DIR / n).is_file())
    if size <= whole:
        made = f"the first {human_size(size)} bytes of {', '.join(CORPUS_FILES)} put end to end"
    else:
        made = (f"{', '.join(CORPUS_FILES)} put end to end ({human_size(whole)} bytes), then started over "
                f"from {CORPUS_FILES[0]} for {human_size(size - whole)} bytes")
    opts = " ".join(sorted({t.option_set for t in large.tools if t.option_set}))
    text = (f"## Large input at the largest window\n\n`{path.name}`: {made}. tovix and tovix-plain at "
            f"{opts}, encode and decode, in the same runs as each other. Speed-up = tovix-plain's median time / "
            f"tovix's median time (the goal: at least {LARGE_SPEEDUP_GOAL:.2f}× each way); \"identical output\" "
            "compares the two builds' compressed files byte for byte.\n\n"
            + size_table(res, [path], with_reference=False))
    sp = speedup_table(res, large.measured.identical)
    if sp.count("\n") > 1:
        text += "\n\n" + sp
    return text


def sections(inputs: Inputs, tools: list[Tool], measured: Measurements, micro: MicroResults,
             sized: Optional[SizedMeasurements] = None, large: Optional[LargeResults] = None) -> list[str]:
    res = Results(inputs.all, tools, measured.cells)
    out: list[str] = []
    if inputs.main and tools:
        out.append("## Files\n\n" + size_table(res, inputs.main, with_reference=False))
        corpus_in = [p for p in inputs.main if p.parent == CORPUS_DIR]
        if len(corpus_in) > 1:
            out.append("## Corpus totals\n\nSummed sizes and summed median times over "
                       f"{', '.join(p.name for p in corpus_in)}.\n\n" + totals_table(res, corpus_in))
    if inputs.stress and tools:
        described = "".join(f"`{s.name}`: {human_size(stress_size(inputs.stress, s.name))} bytes of "
                            f"{s.description}. " for s in STRESS_INPUTS if not s.by_size)
        out.append("## Stress inputs\n\n" + described +
                   f"The last two columns give each rate as a fraction of the same tool's rate on {REFERENCE_TEXT}.\n\n"
                   + size_table(res, inputs.stress, with_reference=True))
    sized_text = sized_section(inputs, sized) if sized else ""
    if sized_text:
        out.append(sized_text)
    sp = speedup_table(res, measured.identical)
    if sp.count("\n") > 1:
        out.append("## tovix against tovix-plain\n\nSpeed-up = tovix-plain's median time / tovix's median "
                   "time, both measured in the same run. \"identical output\" compares the two builds' "
                   "compressed files byte for byte.\n\n" + sp)
    if large and inputs.large:
        out.append(large_section(inputs.large, large))
    if micro:
        out.append(micro_section(micro))
    return out


def cpu_model() -> str:
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.lower().startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def tool_version(argv: list[str]) -> str:
    try:
        res = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    lines = [l.strip() for l in res.stdout.splitlines() if l.strip()]
    return lines[0] if lines else "?"


def git_revision() -> str:
    try:
        rev = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=REPO, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout.strip()
        dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=REPO,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip()
    except OSError:
        return "?"
    return (rev or "no commit") + (" (with uncommitted changes)" if dirty else "")


@dataclass
class RunInfo:
    """What the header says about the run besides the measurements."""
    command: str
    started: datetime.datetime
    t_start: float        # time.monotonic() at the start
    revision: str         # of the tree built at the start
    runs: int
    stress_runs: int
    load_start: float
    load_end: float = 0.0  # taken after the runs, before the micro-benchmarks


def header(info: RunInfo, tools: list[Tool], has_stress: bool, peak_load: float,
           builds: Optional[list[str]] = None) -> list[str]:
    # A single-threaded timing suffers once other work keeps a good share of the cores busy.
    peak_load = max(peak_load, info.load_end)
    loaded = peak_load > 0.25 * (os.cpu_count() or 1)
    versions = [f"- {t.label}: {tool_version([t.program, '--version'])}" for t in tools if t.package]
    head = [
        "# tovix benchmark results",
        "",
        f"- Command: `{info.command}`",
        f"- Date: {info.started.strftime('%Y-%m-%d %H:%M UTC')}, took {time.monotonic() - info.t_start:.0f} s (build included)",
        f"- CPU: {cpu_model()}, {os.cpu_count()} cores; {platform.system()} {platform.release()}",
        f"- Revision at the start: {info.revision}",
        f"- Runs: {info.runs} per tool and file" + (f" ({info.stress_runs} on the stress inputs)" if has_stress and info.stress_runs != info.runs else "")
        + ", median reported; tools interleaved within each run, their order rotated from run to run",
        f"- Load average (1 min) at start {info.load_start:.2f}, at end {info.load_end:.2f}, highest seen between "
        f"measurements {peak_load:.2f} ({os.cpu_count()} cores)"
        + (" — **the machine was loaded by other work; rates are less steady than on an idle machine**" if loaded else ""),
        "- MB = 2^20 bytes of the original file; rates are original bytes per wall-clock second; RSS is the peak "
        "resident set of the one process doing that direction",
        *versions,
        *(builds or []),
    ]
    if NOTICES:
        head += ["", "Notes:", *[f"- {n.splitlines()[0]}" for n in NOTICES]]
    if FAILURES:
        head += ["", "**Failures:**", *[f"- {f.splitlines()[0]}" for f in FAILURES]]
    return head


def render(info: RunInfo, inputs: Inputs, tools: list[Tool], measured: Measurements, micro: MicroResults,
           sized: Optional[SizedMeasurements] = None, large: Optional[LargeResults] = None) -> str:
    body = sections(inputs, tools, measured, micro, sized, large)
    builds = [f"- {b.label}: {b.program}" for b in sized.builds if b.label != "tovix"] if sized else []
    head = header(info, tools, bool(inputs.stress or inputs.sized), measured.peak_load, builds)
    return "\n".join(head) + "\n\n" + "\n\n".join(body) + "\n"
