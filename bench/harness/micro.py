"""The model-update micro-benchmarks (Google Benchmark binaries of the bench preset)."""

from __future__ import annotations

import json
import subprocess
from typing import Optional

from .layout import BUILD_DIR, REPO, SCRATCH
from .messages import loud, notice, say
from .tools import install_command

MICRO_BENCHMARKS = ("model_update_bench", "model_update_bench_plain")

# name -> (console output, ns per byte by benchmark name)
MicroResults = dict[str, tuple[str, dict[str, float]]]


def run_micro_benchmarks(unbuilt: set[str], timeout_s: int) -> MicroResults:
    """Run each micro-benchmark that built, one after the other."""
    results: MicroResults = {}
    for name in MICRO_BENCHMARKS:
        got = run_micro_bench(name, unbuilt, timeout_s)
        if got:
            results[name] = got
    return results


def run_micro_bench(name: str, unbuilt: set[str], timeout_s: int) -> Optional[tuple[str, dict[str, float]]]:
    """Run one Google Benchmark binary; returns its console output and ns per byte by benchmark name."""
    binary = BUILD_DIR / "bench" / name
    if name in unbuilt:
        notice(f"{binary} is not built; no {name} micro-benchmark")
        return None
    if not binary.exists():
        notice(f"{binary} is not built; no {name} micro-benchmark (the build leaves it out when "
               f"Google Benchmark is missing: {install_command(['libbenchmark-dev'])})")
        return None
    say(f"== micro-benchmark: {name}")
    json_path = SCRATCH / f"{name}.json"
    try:
        r = subprocess.run([str(binary), f"--benchmark_out={json_path}", "--benchmark_out_format=json"],
                           cwd=REPO, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=timeout_s or None)
    except subprocess.TimeoutExpired:
        notice(f"{name} ran longer than {timeout_s} s and was stopped")
        return None
    say(r.stdout)
    if r.returncode != 0:
        loud(f"{name} exited with {r.returncode}")
        return None
    per_byte: dict[str, float] = {}
    try:
        for b in json.loads(json_path.read_text()).get("benchmarks", []):
            if "per_byte" in b:
                per_byte[b["name"]] = float(b["per_byte"]) * 1e9
    except (OSError, ValueError) as e:
        notice(f"cannot read {json_path}: {e}")
    # Drop the context header (CPU caches, load average): results.md names the machine already.
    lines = r.stdout.splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("----")), 0)
    return "\n".join(lines[start:]), per_byte
