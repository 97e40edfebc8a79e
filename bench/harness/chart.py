"""The chart that users of compressors look at first: compression ratio against speed, for encoding
and for decoding, on a log scale of speed. tovix at its two main option sets, on 1 and on 4
threads, beside gzip, bzip2, xz and zstd at their levels, each measured on the whole corpus.

The points are the corpus totals: the original bytes over the compressed bytes, and the original
bytes over the sum of the files' median times. The SVG is drawn by draw_chart.py in an
interpreter that has matplotlib (Debian's python3-matplotlib lives in /usr/bin/python3, which may
not be the interpreter running the harness)."""

from __future__ import annotations

import json
import shutil
import subprocess
import sys
from dataclasses import asdict, dataclass
from pathlib import Path
from typing import Optional

from .measuring import Cell
from .scaling import threaded_tool
from .tools import TOVIX_OPTION_SETS, Tool, stream_tool

CHART_THREADS = [1, 4]
# The levels users pick most: the fastest, the default and the strongest of each peer, and some
# between where the curve bends.
PEER_LEVELS = {
    "gzip": [1, 6, 9],
    "bzip2": [1, 9],
    "xz": [0, 3, 6, 9],
    "zstd": [1, 3, 9, 15, 19],
}
DRAWER = Path(__file__).resolve().parent / "draw_chart.py"


def chart_tovix_tool(options: tuple[str, ...], threads: int) -> Tool:
    """tovix with TOVIX_THREADS set for both directions, so that the chart stays right when the
    setting comes to mean something for decoding too."""
    return threaded_tool(options, threads, key_prefix="chart-tovix", decode_too=True)


def peer_tool(family: str, level: int) -> Tool:
    single = {"xz": ["-T1"], "zstd": ["-T1", "-q"]}.get(family, [])
    quiet = ["-q"] if family == "zstd" else []
    return stream_tool(f"chart-{family}-{level}", family, f"{family} -{level}",
                       [family, f"-{level}", *single, "-c"], [family, "-d", *quiet, "-c"],
                       package="xz-utils" if family == "xz" else family)


def chart_tools() -> list[Tool]:
    tools = [chart_tovix_tool(opts, n) for n in CHART_THREADS for opts in TOVIX_OPTION_SETS]
    tools += [peer_tool(family, level) for family, levels in PEER_LEVELS.items() for level in levels]
    return tools


@dataclass
class Point:
    series: str      # one line on the chart: "gzip", "tovix ×4", ...
    label: str       # the point's own name on it: "-9", "-b3 -l6"
    ratio: float     # original bytes / compressed bytes
    enc_mbps: float
    dec_mbps: float


def series_of(tool: Tool) -> tuple[str, str]:
    if tool.family == "tovix":
        return f"tovix ×{tool.key.rsplit('-t', 1)[1]}", tool.option_set or ""
    return tool.family, tool.label.split(" ", 1)[1]


def chart_points(tools: list[Tool], files: list[tuple[str, int]], cells: dict[tuple[str, str], Cell]) -> list[Point]:
    """The corpus totals of every tool measured on every file; a tool that failed on one is left out."""
    from .units import MIB

    points = []
    original = sum(size for _, size in files)
    for tool in tools:
        measured = [cells.get((name, tool.key)) for name, _ in files]
        if not files or any(c is None or not c.samples or c.failed for c in measured):
            continue
        packed = sum(c.samples[0].size for c in measured)
        enc_s = sum(c.median("enc_s") for c in measured)
        dec_s = sum(c.median("dec_s") for c in measured)
        if packed <= 0 or enc_s <= 0 or dec_s <= 0:
            continue
        series, label = series_of(tool)
        points.append(Point(series, label, original / packed, original / MIB / enc_s, original / MIB / dec_s))
    return points


def interpreters() -> list[str]:
    """The harness's own interpreter first, then Debian's, which has python3-matplotlib."""
    found = [sys.executable]
    for name in ("/usr/bin/python3", shutil.which("python3") or ""):
        if name and Path(name).exists() and name not in found:
            found.append(name)
    return found


def draw(points: list[Point], caption: str, svg: Path) -> Optional[str]:
    """Writes the SVG; returns None, or why it could not."""
    request = json.dumps({"points": [asdict(p) for p in points], "caption": caption, "output": str(svg)})
    why = "no interpreter with matplotlib"
    for python in interpreters():
        res = subprocess.run([python, str(DRAWER)], input=request, text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if res.returncode == 0:
            return None
        why = res.stdout.strip().splitlines()[-1] if res.stdout.strip() else f"{python} exited {res.returncode}"
    return why + " (to install matplotlib, as root: apt-get install -y python3-matplotlib)"


def section(points: list[Point], svg_name: str, caption: str) -> str:
    from .report import md_table
    from .units import fmt_rate

    rows = [[p.series, p.label, f"{p.ratio:.3f}", fmt_rate(p.enc_mbps), fmt_rate(p.dec_mbps)]
            for p in sorted(points, key=lambda p: (p.series, -p.enc_mbps))]
    return ("## Ratio against speed\n\n"
            f"![Compression ratio against encode and decode speed on the corpus]({svg_name})\n\n"
            f"{caption}\n\n"
            "Each point is one tool at one setting over the whole corpus: the original bytes over the "
            "compressed bytes, and the original bytes over the sum of the files' median times (MB = "
            "2^20 bytes). Up and to the right is better; the speed axes are logarithmic. tovix runs "
            "at its two main option sets on 1 and on 4 threads (TOVIX_THREADS, for both directions); "
            "xz and zstd run on one thread.\n\n"
            + md_table(["tool", "setting", "ratio", "enc MB/s", "dec MB/s"], rows, right={2, 3, 4}))
