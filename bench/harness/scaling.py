"""The encoder's threads: tovix at 1, 2, 4 and 8 threads (TOVIX_THREADS) on the large input, at
-b3 -l6 and -b9 -l9, with the peak resident memory; every thread count must write the file that
one thread writes."""

from __future__ import annotations

from pathlib import Path

from .layout import BUILD_DIR
from .measuring import digest, packed_path
from .runs import Measurements
from .tools import Tool

THREAD_COUNTS = [1, 2, 4, 8]
THREAD_OPTION_SETS = [("-b3", "-l6"), ("-b9", "-l9")]


def threaded_tool(options: tuple[str, ...], threads: int, key_prefix: str = "tovix", decode_too: bool = False) -> Tool:
    """tovix with TOVIX_THREADS set for encoding, and for decoding too with `decode_too`."""
    program = str(BUILD_DIR / "tovix")
    compact = "".join(o.lstrip("-") for o in options)
    setting = f"TOVIX_THREADS={threads}"
    decode_env = ["env", setting] if decode_too else []
    return Tool(
        key=f"{key_prefix}-{compact}-t{threads}",
        family="tovix",
        label=f"tovix {' '.join(options)} ×{threads}",
        program=program,
        encode=lambda i, o: (["env", setting, program, *options, i, o], None),
        decode=lambda i, o: ([*decode_env, program, "-d", i, o], None),
        option_set=" ".join(options),
    )


def threaded_tools() -> list[Tool]:
    return [threaded_tool(opts, n) for opts in THREAD_OPTION_SETS for n in THREAD_COUNTS]


def section(path: Path, tools: list[Tool], measured: Measurements, work: Path) -> str:
    from .report import md_table  # the report imports this module's results
    from .units import MIB, fmt_rate, mbps

    size = path.stat().st_size
    rows = []
    for opts in THREAD_OPTION_SETS:
        option_set = " ".join(opts)
        group = [t for t in tools if t.option_set == option_set]
        one = next((t for t in group if t.key.endswith("-t1")), None)
        one_cell = measured.cells.get((path.name, one.key)) if one else None
        one_s = one_cell.median("enc_s") if one_cell and one_cell.samples else None
        one_digest = digest(packed_path(work, path.name, one)) if one_s is not None else None
        for tool in group:
            cell = measured.cells.get((path.name, tool.key))
            if cell is None or not cell.samples or cell.failed:
                rows.append([option_set, tool.key.rsplit("-t", 1)[1], "–", "–", "–", "–", "–"])
                continue
            enc_s = cell.median("enc_s")
            same = "–" if one_digest is None else ("yes" if digest(packed_path(work, path.name, tool)) == one_digest
                                                   else "**NO**")
            rows.append([option_set, tool.key.rsplit("-t", 1)[1], f"{enc_s:.2f}", fmt_rate(mbps(size, enc_s)),
                         f"{one_s / enc_s:.2f}" if one_s else "–",
                         f"{cell.median('enc_rss') / 1024:.1f}", same])
    return ("## Encoder threads\n\n"
            f"`{path.name}` ({size / MIB:.1f} MiB) encoded by tovix with TOVIX_THREADS at 1, 2, 4 and 8, in "
            "the same runs as each other: median encode time, its speed-up over one thread at the same "
            "options, the peak resident memory, and whether the file is byte for byte the one-thread "
            "file (decoding runs on one thread whatever the count).\n\n"
            + md_table(["options", "threads", "enc s", "enc MB/s", "speed-up", "enc RSS MiB", "same file"],
                       rows, right={1, 2, 3, 4, 5}))
