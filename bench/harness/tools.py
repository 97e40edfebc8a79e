"""The tools measured: both tovix builds at two option sets, and four general-purpose peers."""

from __future__ import annotations

import argparse
from dataclasses import dataclass
from typing import Callable, Optional

from .layout import BUILD_DIR

# The two option sets measured for both tovix builds: the defaults, and a larger window with a
# shorter match limit.
TOVIX_OPTION_SETS = [("-b0", "-l7"), ("-b3", "-l6")]
# The largest window (455 MiB) and the longest match limit, measured on the large input only.
LARGE_OPTION_SET = ("-b9", "-l9")


@dataclass
class Tool:
    key: str                 # unique id, e.g. "tovix-b0l7"
    family: str              # what --only / --skip match: tovix, tovix-plain, gzip, ...
    label: str               # how the tables name it
    program: str             # executable (path or name on PATH)
    # Each returns (argv, stdout_path or None): None means the tool writes the output itself.
    encode: Callable[[str, str], tuple[list[str], Optional[str]]]
    decode: Callable[[str, str], tuple[list[str], Optional[str]]]
    package: Optional[str] = None   # Debian package that provides a missing peer
    option_set: Optional[str] = None  # "-b0 -l7" for the tovix builds


def tovix_tool(family: str, program: str, options: tuple[str, ...]) -> Tool:
    compact = "".join(o.lstrip("-") for o in options)
    name = "tovix" if family == "tovix" else "plain"
    return Tool(
        key=f"{name}-{compact}",
        family=family,
        label=f"{family} {' '.join(options)}",
        program=program,
        encode=lambda i, o: ([program, *options, i, o], None),
        decode=lambda i, o: ([program, "-d", i, o], None),
        option_set=" ".join(options),
    )


def checksum_tool(program: str, options: tuple[str, ...]) -> Tool:
    """tovix with TOVIX_CHECKSUM=1: the integrity trailer written, and checked when restored, side by
    side with the same options without it (the decoder hashes what it restores either way)."""
    compact = "".join(o.lstrip("-") for o in options)
    return Tool(
        key=f"checksum-{compact}",
        family="tovix-checksum",
        label=f"tovix {' '.join(options)} TOVIX_CHECKSUM=1",
        program=program,
        encode=lambda i, o: (["env", "TOVIX_CHECKSUM=1", program, *options, i, o], None),
        decode=lambda i, o: ([program, "-d", i, o], None),
        option_set=" ".join(options),
    )


def checksum_tools() -> list[Tool]:
    return [checksum_tool(str(BUILD_DIR / "tovix"), opts) for opts in TOVIX_OPTION_SETS]


def stream_tool(key: str, family: str, label: str, enc: list[str], dec: list[str],
                package: Optional[str] = None) -> Tool:
    return Tool(
        key=key,
        family=family,
        label=label,
        program=enc[0],
        encode=lambda i, o: ([*enc, i], o),
        decode=lambda i, o: ([*dec, i], o),
        package=package or family,
    )


def all_tools() -> list[Tool]:
    tools = [tovix_tool("tovix", str(BUILD_DIR / "tovix"), opts) for opts in TOVIX_OPTION_SETS]
    tools += [tovix_tool("tovix-plain", str(BUILD_DIR / "tovix-plain"), opts) for opts in TOVIX_OPTION_SETS]
    tools += [
        stream_tool("gzip-9", "gzip", "gzip -9", ["gzip", "-9", "-c"], ["gzip", "-d", "-c"]),
        stream_tool("bzip2-9", "bzip2", "bzip2 -9", ["bzip2", "-9", "-c"], ["bzip2", "-d", "-c"]),
        stream_tool("xz-6", "xz", "xz -6 -T1", ["xz", "-6", "-T1", "-c"], ["xz", "-d", "-T1", "-c"],
                    package="xz-utils"),
        stream_tool("zstd-19", "zstd", "zstd -19 -T1", ["zstd", "-19", "-T1", "-q", "-c"], ["zstd", "-d", "-q", "-c"]),
    ]
    return tools


def _names(s: Optional[str]) -> set[str]:
    return {n for n in (s or "").split(",") if n}


def wants(a: argparse.Namespace, *names: str) -> bool:
    """Whether --only/--skip let through something called by one of `names`."""
    only, skip = _names(a.only), _names(a.skip)
    return (not only or bool(only & set(names))) and not (skip & set(names))


def select_tools(a: argparse.Namespace) -> list[Tool]:
    """The tools of the corpus and the stress inputs; none with --large-only."""
    if getattr(a, "large_only", False):
        return []
    tools = all_tools()
    if getattr(a, "checksum", False):
        tools[2:2] = checksum_tools()
    return [t for t in tools if wants(a, t.family, t.key)]


def large_tools_all() -> list[Tool]:
    return [tovix_tool("tovix", str(BUILD_DIR / "tovix"), LARGE_OPTION_SET),
            tovix_tool("tovix-plain", str(BUILD_DIR / "tovix-plain"), LARGE_OPTION_SET)]


def select_large_tools(a: argparse.Namespace) -> list[Tool]:
    """The two tovix builds at the largest window, for the large input, as --only/--skip let through."""
    if not getattr(a, "large", False):
        return []
    return [t for t in large_tools_all() if wants(a, t.family, t.key)]


def install_command(packages: list[str]) -> str:
    """The line that installs missing packages; the harness never runs it itself."""
    return "apt-get install -y " + " ".join(sorted(set(packages)))
