"""Building both tovix binaries and the micro-benchmarks (the bench preset), and the launcher."""

from __future__ import annotations

import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

from .layout import BENCH_DIR, REPO, SCRATCH
from .messages import loud, notice, say, tail

BENCH_TARGETS = {"tovix", "tovix-plain", "model_update_bench", "model_update_bench_plain"}


def run_logged(argv: list[str], log: Path) -> int:
    with open(log, "ab") as f:
        f.write(f"\n$ {shlex.join(argv)}\n".encode())
        f.flush()
        return subprocess.run(argv, cwd=REPO, stdout=f, stderr=subprocess.STDOUT).returncode


def error_lines(path: Path, limit: int = 6) -> str:
    """The first distinct compiler/linker error lines of a build log (ninja's progress is noise)."""
    seen: list[str] = []
    try:
        for line in path.read_text(errors="replace").splitlines():
            if re.search(r"\berror\b|FAILED:|undefined reference", line) and line not in seen:
                seen.append(line)
                if len(seen) == limit:
                    break
    except OSError:
        pass
    return "\n".join("    " + l for l in seen)


def build(log: Path) -> set[str]:
    """Build the bench preset; returns the targets that failed to build (their old binaries are stale)."""
    say("== building: cmake --preset bench && cmake --build --preset bench")
    log.write_text("")
    if run_logged(["cmake", "--preset", "bench"], log) != 0:
        loud(f"cmake --preset bench failed (log: {log})\n{tail(log)}")
        return set(BENCH_TARGETS)
    if run_logged(["cmake", "--build", "--preset", "bench"], log) == 0:
        return set()
    # A broken target must not hide the others: build what can be built, one target at a time.
    say(f"the full bench build failed; building its targets one by one (log: {log})")
    failed: set[str] = set()
    for target in sorted(BENCH_TARGETS):
        mark = log.stat().st_size
        if run_logged(["cmake", "--build", "--preset", "bench", "--target", target], log) != 0:
            part = SCRATCH / f"build-{target}.log"
            with open(log, "rb") as f:
                f.seek(mark)
                part.write_bytes(f.read())
            notice(f"target {target} did not build; first errors (log: {part}):\n{error_lines(part, 3)}")
            failed.add(target)
    return failed


def build_launcher(log: Path) -> Path:
    """Compile the small process launcher that measures time and peak RSS of each child."""
    out = SCRATCH / "measure_child"
    src = BENCH_DIR / "measure_child.cpp"
    if out.exists() and out.stat().st_mtime >= src.stat().st_mtime:
        return out
    cxx = os.environ.get("CXX", "c++")
    argv = [cxx, "-std=c++20", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-o", str(out), str(src)]
    if run_logged(argv, log) != 0:
        sys.exit(f"cannot compile {src} (log: {log})\n{tail(log)}")
    return out
