"""The inputs: the corpus files, generated stress inputs and files named on the command line.

Each stress input is one entry of STRESS_INPUTS: its name, the function that writes its bytes for
a size, and the option that sets that size. A new stress input is one more generator and one
more entry.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import struct
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

from .layout import CORPUS_DIR, SCRATCH
from .messages import notice
from .units import MIB

CORPUS_FILES = ["dickens", "ooffice", "reymont", "xml"]


def counting_u32(size: int) -> bytes:
    """Little-endian 32-bit integers counting up from 0, `size` rounded down to whole integers."""
    count = size // 4
    return struct.pack(f"<{count}I", *range(count))


def counting_u64(size: int) -> bytes:
    """Little-endian 64-bit integers counting up from 0, `size` rounded down to whole integers."""
    count = size // 8
    return struct.pack(f"<{count}Q", *range(count))


# A fill byte other than zero: zeros would run on into the row number's high bytes, which are zero
# too, and shorten the chains that the records are there to produce.
RECORD_FILL = b" " * 60


def row_records(size: int, byte_order: str = "<") -> bytes:
    """64-byte records: a 32-bit row number (little-endian by default, ">" for big-endian), then
    60 constant bytes."""
    count = size // 64
    key = struct.Struct(byte_order + "I")
    return b"".join(key.pack(row) + RECORD_FILL for row in range(count))


def row_records_be(size: int) -> bytes:
    """As row_records, with the row number big-endian: the keys then sort in arrival order from
    their first byte on, not from their last."""
    return row_records(size, ">")


def converging_records(size: int) -> bytes:
    """64-byte records whose little-endian 32-bit keys alternate between counting up from 0 and
    counting down from 2^32 - 1, then 60 blanks: the keys close in on each other from both sides,
    so the context tree grows a chain that turns at every node instead of running one way."""
    count = size // 64
    key = struct.Struct("<I")
    return b"".join(key.pack(row // 2 if row % 2 == 0 else 0xFFFFFFFF - row // 2) + RECORD_FILL
                    for row in range(count))


def interleaved_counters(size: int) -> bytes:
    """Pairs of little-endian 32-bit integers, one counting up from 0 and one down from 2^32 - 1,
    `size` rounded down to whole pairs: keys of both kinds close in on each other, so a walk through
    the context tree turns one way at some nodes of a chain and the other way at others."""
    count = size // 8
    return b"".join(struct.pack("<II", n, 0xFFFFFFFF - n) for n in range(count))


def zeros(size: int) -> bytes:
    return bytes(size)


TWO_SYMBOLS = b"ab"


def two_symbols(size: int) -> bytes:
    """Pseudo-random a and b bytes, one per bit of a SHA-256 counter stream (the low bit of each
    stream byte picks the symbol): the same bytes on every machine and Python version."""
    blocks = (size + 31) // 32
    stream = b"".join(hashlib.sha256(b"tovix two symbols %d" % i).digest() for i in range(blocks))[:size]
    return stream.translate(bytes(TWO_SYMBOLS[b & 1] for b in range(256)))


# Text at the sizes of the scaled stress inputs, as their yardstick: a prefix of dickens, then
# reymont, so that the smaller sizes are plain English and every size continues the one before.
TEXT_SOURCES = ["dickens", "reymont"]


def text_prefix(size: int, corpus_dir: Path = CORPUS_DIR) -> Optional[bytes]:
    """The first `size` bytes of the text sources put end to end; None if they are missing or
    too short."""
    data = b""
    for name in TEXT_SOURCES:
        path = corpus_dir / name
        if not path.is_file():
            return None
        data += path.read_bytes()
        if len(data) >= size:
            return data[:size]
    return None


# The large input: the corpus files put end to end in CORPUS_FILES order and started over, cut at
# 30 MiB by default. The corpus holds 28,317,120 bytes, so the last 3,140,160 are the start of
# dickens again, which a window of 455 MiB still holds.
LARGE_NAME = "corpus-joined"
DEFAULT_LARGE_SIZE = 30 * MIB


def joined_corpus(size: int, corpus_dir: Path = CORPUS_DIR) -> Optional[bytes]:
    """The first `size` bytes of the corpus files end to end, over and over; None if one is missing
    or all are empty."""
    parts = []
    for name in CORPUS_FILES:
        path = corpus_dir / name
        if not path.is_file():
            return None
        parts.append(path.read_bytes())
    whole = b"".join(parts)
    if not whole:
        return None
    return (whole * -(-size // len(whole)))[:size]


# The settings of the stress inputs by size: the default window and a 16 MiB one, where a window
# holds sixteen times the records of the default and the chains grow with it.
SCALED_OPTION_SETS = (("-b0", "-l7"), ("-b4", "-l7"))
# Zeros tie at full length once a run is longer than the compare length: the longest limit too.
LONGEST_LIMIT_SETS = (("-b0", "-l9"), ("-b4", "-l9"))
DEFAULT_STRESS_SIZES = (1 * MIB, 4 * MIB, 16 * MIB)


@dataclass(frozen=True)
class StressInput:
    name: str                         # file name (or its stem, for an input by size); what --files matches
    generate: Callable[[int], bytes]  # the input's bytes for a requested size
    description: str                  # what the report says its bytes are
    # A fixed-size input has a size option and is measured by every tool in the stress table. An
    # input by size has none: it is written at each of --stress-sizes and measured by the tovix
    # builds at `option_sets`, against text of the same size.
    size_option: Optional[str] = None
    default_size: int = 0
    size_help: str = ""
    option_sets: tuple[tuple[str, str], ...] = SCALED_OPTION_SETS

    @property
    def by_size(self) -> bool:
        return self.size_option is None

    @property
    def size_attribute(self) -> str:
        """Where argparse keeps the size: "--counting-size" -> "counting_size"."""
        assert self.size_option is not None
        return self.size_option.lstrip("-").replace("-", "_")


STRESS_INPUTS = [
    StressInput("counting-u32le", counting_u32, "little-endian 32-bit integers counting up from 0",
                "--counting-size", 4 * MIB, "size of the counting-integers input (default 4M)"),
    StressInput("records-64b", row_records,
                "64-byte records, a little-endian 32-bit row number then 60 blanks (0x20)",
                "--records-size", 400 * 1024, "size of the constant-records input (default 400K)"),
    StressInput("records-le", row_records,
                "64-byte records, a little-endian 32-bit row number then 60 blanks (0x20)"),
    StressInput("records-be", row_records_be,
                "64-byte records, a big-endian 32-bit row number then 60 blanks (0x20)"),
    StressInput("records-converging", converging_records,
                "64-byte records, little-endian 32-bit keys alternately counting up from 0 and down from "
                "2^32 - 1, then 60 blanks (0x20)"),
    StressInput("counting-u32", counting_u32, "little-endian 32-bit integers counting up from 0"),
    StressInput("counting-u64", counting_u64, "little-endian 64-bit integers counting up from 0"),
    StressInput("counting-interleaved", interleaved_counters,
                "pairs of little-endian 32-bit integers, one counting up from 0, one down from 2^32 - 1"),
    StressInput("zeros", zeros, "zero bytes", option_sets=SCALED_OPTION_SETS + LONGEST_LIMIT_SETS),
    StressInput("two-symbols", two_symbols, "pseudo-random a and b bytes"),
]

# The crafted container: a file that decodes to sorted records of the largest stress size, at
# the larger window of the inputs by size. Measured by decoding only.
CRAFTED_NAME = "crafted-records"
CRAFTED_SOURCE = "records-le"
CRAFTED_MODES = (4, 7)


def size_label(size: int) -> str:
    """1M, 16M, 400K or the byte count: the part of an input's name that gives its size."""
    if size and size % MIB == 0:
        return f"{size // MIB}M"
    if size and size % 1024 == 0:
        return f"{size // 1024}K"
    return str(size)


@dataclass(frozen=True)
class SizedInput:
    path: Path
    stem: str                                 # the StressInput's name, or "text"
    size: int
    option_sets: tuple[tuple[str, str], ...]


@dataclass(frozen=True)
class CraftedInput:
    path: Path       # the container
    expected: Path   # what it must decode to
    size: int        # bytes it decodes to
    options: str     # the settings in its header, as the encoder's options


def write_if_changed(path: Path, data: bytes) -> None:
    if path.exists() and path.stat().st_size == len(data) and path.read_bytes() == data:
        return
    part = path.with_name(f"{path.name}.{os.getpid()}.part")  # another run may read it meanwhile
    part.write_bytes(data)
    os.replace(part, path)


@dataclass
class Inputs:
    main: list[Path]     # corpus files, then the extra files
    stress: list[Path]   # fixed-size stress inputs, measured by every tool
    sized: list[SizedInput] = field(default_factory=list)  # stress inputs by size, then text
    crafted: Optional[CraftedInput] = None
    large: Optional[Path] = None   # the joined corpus, measured at the largest window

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
    keep = {n for n in (a.select or "").split(",") if n}
    chosen = (lambda *names: not keep or bool(keep & set(names)))
    stress: list[Path] = []
    sized: list[SizedInput] = []
    crafted: Optional[CraftedInput] = None
    if not a.no_stress:
        sdir = SCRATCH / "stress"
        sdir.mkdir(exist_ok=True)
        for entry in STRESS_INPUTS:
            if entry.by_size or a.stress_only or not chosen(entry.name):
                continue
            path = sdir / entry.name
            write_if_changed(path, entry.generate(getattr(a, entry.size_attribute)))
            stress.append(path)
        sized, crafted = sized_inputs(a.stress_sizes, sdir, chosen)
    extra = [f.resolve() for f in a.files]
    if keep:
        corpus = [p for p in corpus if p.name in keep]
        extra = [p for p in extra if p.name in keep or str(p) in keep]
    large = large_input(a.large_size) if a.large or a.threads else None
    inputs = Inputs(main=corpus + extra, stress=stress, sized=sized, crafted=crafted, large=large)
    names = [p.name for p in inputs.all + ([large] if large else [])]
    if len(set(names)) != len(names):
        sys.exit("two inputs share a base name; rename one")
    if not inputs.all and not inputs.sized and not inputs.crafted and not inputs.large and measuring:
        sys.exit("nothing to measure: no input files left")
    return inputs


def large_input(size: int) -> Optional[Path]:
    """Writes the joined corpus of `size` bytes into the scratch directory (when its bytes
    changed); None, said so, when the corpus is incomplete."""
    data = joined_corpus(size, CORPUS_DIR)
    if data is None:
        notice(f"the large input needs every corpus file ({', '.join(CORPUS_FILES)}) in {CORPUS_DIR}; "
               "it is left out")
        return None
    ldir = SCRATCH / "large"
    ldir.mkdir(exist_ok=True)
    path = ldir / f"{LARGE_NAME}-{size_label(size)}"
    write_if_changed(path, data)
    return path


# The container's fixed bytes: magic, format version 0.2.
CONTAINER_MAGIC = bytes([0xEA, 0x00, 0x02])
RAW_RECORD_MAX = 127


def raw_container(data: bytes, buffermode: int, limitmode: int) -> bytes:
    """A compressed file that decodes to `data`, written without the encoder: the header, then
    `data` in raw records of 127 bytes and the rest (under 127 bytes) in the tail record. The
    decoder feeds every byte of a raw record through its model, so this file makes it take the
    same model steps as the encoder took for `data`, whatever those steps cost, and is written in
    no time. (The encoder's own output for `data` takes the same steps and is far smaller, but it
    takes as long to make as to decode.)"""
    cut = len(data) - len(data) % RAW_RECORD_MAX
    if cut == len(data) and data:  # keep a non-empty tail: the last record is the tail
        cut -= RAW_RECORD_MAX
    head = CONTAINER_MAGIC + bytes([buffermode, limitmode])
    records = b"".join(bytes([RAW_RECORD_MAX]) + data[i:i + RAW_RECORD_MAX] for i in range(0, cut, RAW_RECORD_MAX))
    tail = data[cut:]
    return head + records + bytes([0, len(tail) >> 8, len(tail) & 0xFF]) + tail


def sized_inputs(sizes: list[int], sdir: Path,
                 chosen: Callable[..., bool]) -> tuple[list[SizedInput], Optional[CraftedInput]]:
    """Writes the chosen stress inputs by size (name-size, e.g. records-le-4M) and the text of the
    same sizes at every setting they are measured at, and the crafted container if chosen."""
    sized: list[SizedInput] = []
    text_sets: list[tuple[str, str]] = []
    for entry in (e for e in STRESS_INPUTS if e.by_size):
        for size in sizes:
            name = f"{entry.name}-{size_label(size)}"
            if not chosen(entry.name, name):
                continue
            path = sdir / name
            write_if_changed(path, entry.generate(size))
            sized.append(SizedInput(path, entry.name, size, entry.option_sets))
            text_sets += [o for o in entry.option_sets if o not in text_sets]
    crafted: Optional[CraftedInput] = None
    if sizes and chosen(CRAFTED_NAME):
        size = max(sizes)
        data = row_records(size)
        buffermode, limitmode = CRAFTED_MODES
        expected = sdir / f"{CRAFTED_SOURCE}-{size_label(size)}"
        write_if_changed(expected, data)
        path = sdir / f"{CRAFTED_NAME}-{size_label(size)}"
        write_if_changed(path, raw_container(data, buffermode, limitmode))
        crafted = CraftedInput(path, expected, len(data), f"-b{buffermode} -l{limitmode}")
        text_sets += [o for o in [(f"-b{buffermode}", f"-l{limitmode}")] if o not in text_sets]
    if text_sets:
        for size in sizes:
            text = text_prefix(size)
            if text is None:
                notice(f"no text of {size_label(size)} for the stress inputs by size "
                       f"({' + '.join(TEXT_SOURCES)} missing or too short): their rates stand alone")
                continue
            path = sdir / f"text-{size_label(size)}"
            write_if_changed(path, text)
            sized.append(SizedInput(path, "text", size, tuple(text_sets)))
    return sized, crafted
