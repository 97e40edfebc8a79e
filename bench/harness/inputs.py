"""The inputs: the corpus files, generated stress inputs and files named on the command line.

Each stress input is one entry of STRESS_INPUTS: its name, the function that writes its bytes for
a size, and the option that sets that size. A new stress input is one more generator and one
more entry.
"""

from __future__ import annotations

import argparse
import struct
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

from .layout import CORPUS_DIR, SCRATCH
from .messages import notice
from .units import MIB

CORPUS_FILES = ["dickens", "ooffice", "reymont", "xml"]


def counting_u32(size: int) -> bytes:
    """Little-endian 32-bit integers counting up from 0, `size` rounded down to whole integers."""
    count = size // 4
    return struct.pack(f"<{count}I", *range(count))


# A fill byte other than zero: zeros would run on into the row number's high bytes, which are zero
# too, and shorten the chains that the records are there to produce.
RECORD_FILL = b" " * 60


def row_records(size: int) -> bytes:
    """64-byte records: a little-endian 32-bit row number, then 60 constant bytes."""
    count = size // 64
    return b"".join(struct.pack("<I", row) + RECORD_FILL for row in range(count))


@dataclass(frozen=True)
class StressInput:
    name: str                         # file name, and what --files matches
    generate: Callable[[int], bytes]  # the input's bytes for a requested size
    size_option: str                  # the command-line option that sets the size
    default_size: int
    size_help: str
    description: str                  # what the report says its bytes are

    @property
    def size_attribute(self) -> str:
        """Where argparse keeps the size: "--counting-size" -> "counting_size"."""
        return self.size_option.lstrip("-").replace("-", "_")


STRESS_INPUTS = [
    StressInput("counting-u32le", counting_u32, "--counting-size", 4 * MIB,
                "size of the counting-integers input (default 4M)",
                "little-endian 32-bit integers counting up from 0"),
    StressInput("records-64b", row_records, "--records-size", 400 * 1024,
                "size of the constant-records input (default 400K)",
                "64-byte records, a little-endian 32-bit row number then 60 blanks (0x20)"),
]


def write_if_changed(path: Path, data: bytes) -> None:
    if path.exists() and path.stat().st_size == len(data) and path.read_bytes() == data:
        return
    path.write_bytes(data)


@dataclass
class Inputs:
    main: list[Path]     # corpus files, then the extra files
    stress: list[Path]

    @property
    def all(self) -> list[Path]:
        return self.main + self.stress


def gather_inputs(a: argparse.Namespace, measuring: bool) -> Inputs:
    """Corpus, stress inputs (written when their bytes changed), extra files; then --files.
    Exits when two inputs share a base name, or when `measuring` and no input is left."""
    corpus: list[Path] = []
    if not a.no_corpus:
        for name in CORPUS_FILES:
            path = CORPUS_DIR / name
            if path.is_file():
                corpus.append(path)
            else:
                notice(f"corpus file {path} is missing")
    stress: list[Path] = []
    if not a.no_stress:
        sdir = SCRATCH / "stress"
        sdir.mkdir(exist_ok=True)
        for entry in STRESS_INPUTS:
            path = sdir / entry.name
            write_if_changed(path, entry.generate(getattr(a, entry.size_attribute)))
            stress.append(path)
    extra = [f.resolve() for f in a.files]
    if a.select:
        keep = {n for n in a.select.split(",") if n}
        corpus = [p for p in corpus if p.name in keep]
        stress = [p for p in stress if p.name in keep]
        extra = [p for p in extra if p.name in keep or str(p) in keep]
    inputs = Inputs(main=corpus + extra, stress=stress)
    names = [p.name for p in inputs.all]
    if len(set(names)) != len(names):
        sys.exit("two inputs share a base name; rename one")
    if not inputs.all and measuring:
        sys.exit("nothing to measure: no input files left")
    return inputs
