"""Where the harness finds the sources and the corpus, and where it writes."""

from pathlib import Path

REPO = Path(__file__).resolve().parent.parent.parent
BENCH_DIR = REPO / "bench"
BUILD_DIR = REPO / "build" / "bench"
SCRATCH = BUILD_DIR / "scratch"
CORPUS_DIR = (REPO / ".." / "shared" / "corpus").resolve()
