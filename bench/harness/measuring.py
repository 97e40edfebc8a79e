"""One measured round trip through the launcher, and the probe that every tool must pass first."""

from __future__ import annotations

import hashlib
import re
import shlex
import shutil
import statistics
import subprocess
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

from .messages import NOTICES, loud, notice, say, tail
from .units import fmt_rate, mbps
from .tools import Tool, install_command


@dataclass
class Child:
    status: int
    seconds: float
    maxrss_kib: int
    timed_out: bool = False


def measure(launcher: Path, argv: list[str], stdout_path: str, stderr_path: str, timeout_s: int = 0) -> Child:
    """Run argv through the launcher: wall time, peak RSS and exit status of that one process."""
    res = subprocess.run([str(launcher), "-", stdout_path, stderr_path, str(timeout_s), "--", *argv],
                         stdout=subprocess.PIPE, text=True)
    m = re.search(r"status=(-?\d+) wall_s=([\d.]+) maxrss_kib=(\d+) .*timed_out=([01])", res.stdout)
    if res.returncode != 0 or not m:
        return Child(status=-999, seconds=0.0, maxrss_kib=0)
    return Child(int(m.group(1)), float(m.group(2)), int(m.group(3)), m.group(4) == "1")


def files_equal(a: Path, b: Path) -> bool:
    return subprocess.run(["cmp", "-s", str(a), str(b)]).returncode == 0


def digest(path: Path) -> str:
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


@dataclass
class Sample:
    enc_s: float
    dec_s: float
    enc_rss: int
    dec_rss: int
    size: int


@dataclass
class Cell:
    samples: list[Sample] = field(default_factory=list)
    failed: bool = False
    timed_out: str = ""   # e.g. "encode > 600 s": measured no further, not a failure

    def median(self, attr: str) -> float:
        return statistics.median(getattr(s, attr) for s in self.samples)


class TimedOut(Exception):
    pass


def packed_path(work: Path, tag: str, tool: Tool) -> Path:
    return work / f"{tag}.{tool.key}.packed"


def round_trip(launcher: Path, tool: Tool, src: Path, work: Path, tag: str,
               timeout_s: int = 0) -> tuple[Optional[Sample], str]:
    """Encode src, decode it back, compare. Returns (sample, "") or (None, reason); raises
    TimedOut when one direction ran longer than timeout_s (0: no limit)."""
    packed = packed_path(work, tag, tool)
    restored = work / f"{tag}.{tool.key}.restored"
    log_enc = work / f"{tag}.{tool.key}.enc.log"
    log_dec = work / f"{tag}.{tool.key}.dec.log"
    for p in (packed, restored):
        p.unlink(missing_ok=True)

    argv, out = tool.encode(str(src), str(packed))
    enc = measure(launcher, argv, out or str(log_enc), str(log_enc) + ".err", timeout_s)
    if enc.timed_out:
        raise TimedOut(f"encode > {timeout_s} s")
    if enc.status != 0:
        return None, f"encode exited with {enc.status}: {shlex.join(argv)}\n{tail(log_enc, 8)}{tail(Path(str(log_enc) + '.err'), 8)}"
    argv, out = tool.decode(str(packed), str(restored))
    dec = measure(launcher, argv, out or str(log_dec), str(log_dec) + ".err", timeout_s)
    if dec.timed_out:
        raise TimedOut(f"decode > {timeout_s} s")
    if dec.status != 0:
        return None, f"decode exited with {dec.status}: {shlex.join(argv)}\n{tail(log_dec, 8)}{tail(Path(str(log_dec) + '.err'), 8)}"
    if not files_equal(src, restored):
        return None, f"restored file differs from the original (cmp {src} {restored})"
    return Sample(enc.seconds, dec.seconds, enc.maxrss_kib, dec.maxrss_kib, packed.stat().st_size), ""


def sanity_check(launcher: Path, tools: list[Tool], work: Path) -> list[Tool]:
    """Drop the tools that are missing or cannot round-trip a small file, saying why. A missing
    peer is not installed here: the message gives the line that installs it."""
    probe = work / "probe.txt"
    probe.write_bytes(b"".join(f"line {i}: the quick brown fox {i * 7 % 13}\n".encode() for i in range(400)))
    kept: list[Tool] = []
    missing_packages: list[str] = []
    for tool in tools:
        if shutil.which(tool.program) is None:
            if tool.family == "tovix-plain":
                if not any("tovix-plain" in n and "carrying on" in n for n in NOTICES):
                    notice(f"{tool.program} is absent (the plain-model build is not in the tree or did "
                           "not build); carrying on without tovix-plain")
            elif tool.package:
                loud(f"{tool.label}: {tool.program} not found; left out (to install it: "
                     f"{install_command([tool.package])})")
                missing_packages.append(tool.package)
            else:
                loud(f"{tool.label}: {tool.program} not found; left out")
            continue
        try:
            sample, why = round_trip(launcher, tool, probe, work, "probe", timeout_s=120)
        except TimedOut as e:
            sample, why = None, str(e)
        if sample is None:
            loud(f"{tool.label} cannot round-trip a small file; left out: {why}")
            continue
        kept.append(tool)
    if missing_packages:
        say(f"== to install the missing peers, as root: {install_command(missing_packages)}")
    return kept


def measure_cell(launcher: Path, tool: Tool, path: Path, size: int, work: Path, cell: Cell, prefix: str,
                 timeout_s: int) -> Optional[Sample]:
    """One round trip of tool on path into cell, its progress line printed after prefix; None
    (with the cell marked timed out or failed, and said so) when it gives no sample."""
    print(prefix, end=" ", flush=True)
    try:
        sample, why = round_trip(launcher, tool, path, work, path.name, timeout_s)
    except TimedOut as e:
        print(f"TIMED OUT ({e})", flush=True)
        cell.timed_out = str(e)
        notice(f"{tool.label} on {path.name}: {e}; killed and not measured again")
        return None
    if sample is None:
        print("FAILED", flush=True)
        cell.failed = True
        loud(f"{tool.label} on {path.name}: {why}")
        return None
    cell.samples.append(sample)
    print(f"{sample.size:>11,} B  enc {sample.enc_s:8.3f} s ({fmt_rate(mbps(size, sample.enc_s)):>6} MB/s)"
          f"  dec {sample.dec_s:8.3f} s ({fmt_rate(mbps(size, sample.dec_s)):>6} MB/s)", flush=True)
    return sample
