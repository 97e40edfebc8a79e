"""Sizes and rates: reading sizes from the command line, writing sizes and rates in the tables."""

from __future__ import annotations

import argparse
import re
from typing import Optional

MIB = 1 << 20


def parse_size(text: str) -> int:
    m = re.fullmatch(r"\s*(\d+)\s*([kKmM]?)i?[bB]?\s*", text)
    if not m:
        raise argparse.ArgumentTypeError(f"not a size: {text!r} (examples: 409600, 400K, 4M)")
    scale = {"": 1, "k": 1024, "m": MIB}[m.group(2).lower()]
    return int(m.group(1)) * scale


def human_size(n: int) -> str:
    return f"{n:,}"


def mbps(nbytes: int, seconds: float) -> float:
    return nbytes / MIB / seconds if seconds > 0 else float("inf")


def fmt_rate(x: Optional[float]) -> str:
    if x is None:
        return "–"
    if x >= 100:
        return f"{x:.0f}"
    if x >= 10:
        return f"{x:.1f}"
    return f"{x:.2f}"


def fmt_frac(x: Optional[float]) -> str:
    return "–" if x is None else f"{x:.3f}"
