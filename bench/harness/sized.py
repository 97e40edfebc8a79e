"""The stress inputs by size: each tovix build at each input's settings and size, against text of
the same size and settings, and the crafted container decoded. What grows with the size shows
here: the cost per byte from the smallest to the largest size, set against the same growth on
text (larger trees miss the caches more for every input)."""

from __future__ import annotations

import os
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from .inputs import CraftedInput, Inputs, SizedInput, size_label
from .layout import BUILD_DIR
from .measuring import Cell, Sample, files_equal, measure, measure_cell
from .messages import loud, notice, say
from .tools import Tool
from .units import fmt_rate, human_size, mbps


@dataclass(frozen=True)
class Build:
    label: str     # "tovix", or the label of --tovix-build
    program: str


def builds(a, tovix_wanted: bool) -> list[Build]:
    out = [Build("tovix", str(BUILD_DIR / "tovix"))] if tovix_wanted else []
    return out + [Build(label, str(path)) for label, path in a.tovix_build]


def build_tool(build: Build, options: tuple[str, str]) -> Tool:
    compact = "".join(o.lstrip("-") for o in options)
    program = build.program
    return Tool(key=f"{build.label}-{compact}", family=build.label, label=f"{build.label} {' '.join(options)}",
                program=program, encode=lambda i, o: ([program, *options, i, o], None),
                decode=lambda i, o: ([program, "-d", i, o], None), option_set=" ".join(options))


@dataclass
class SizedMeasurements:
    builds: list[Build]
    cells: dict[tuple[str, str, str], Cell]   # (input name, options, build label) -> cell
    crafted: dict[str, Cell]                  # build label -> decode-only cell (dec_s, dec_rss)
    peak_load: float


def measure_sized(launcher: Path, blds: list[Build], inputs: Inputs, runs: int, timeout_s: int,
                  work: Path, peak_load: float) -> SizedMeasurements:
    jobs = [(s, opts) for s in inputs.sized for opts in s.option_sets]
    cells = {(s.path.name, " ".join(o), b.label): Cell() for s, o in jobs for b in blds}
    crafted: dict[str, Cell] = {b.label: Cell() for b in blds} if inputs.crafted else {}
    if not blds or (not jobs and not crafted):
        return SizedMeasurements(blds, cells, crafted, peak_load)
    # Smallest sizes first: a quick look at the small sizes is there before the slow ones run.
    jobs.sort(key=lambda j: (j[0].size, j[0].stem == "text"))
    total = runs * (len(jobs) + (1 if crafted else 0)) * len(blds)
    done = 0
    say(f"== stress inputs by size: {len(blds)} build(s), {len(jobs)} input/setting pairs"
        + (", the crafted container" if crafted else "") + f", {runs} run(s)")
    t_begin = time.monotonic()
    for run in range(runs):
        order = blds[run % len(blds):] + blds[:run % len(blds)]
        for s, opts in jobs:
            for b in order:
                done += 1
                cell = cells[(s.path.name, " ".join(opts), b.label)]
                if cell.failed or cell.timed_out:
                    continue
                tool = build_tool(b, opts)
                prefix = f"[{done}/{total}] run {run + 1}/{runs}  {s.path.name:<17} {tool.label:<22}"
                if measure_cell(launcher, tool, s.path, s.size, work, cell, prefix, timeout_s) is None:
                    continue
                peak_load = max(peak_load, os.getloadavg()[0])
        if inputs.crafted:
            for b in order:
                done += 1
                print(f"[{done}/{total}] run {run + 1}/{runs}  {inputs.crafted.path.name:<17} {b.label + ' -d':<22}",
                      end=" ", flush=True)
                peak_load = max(peak_load, decode_crafted(launcher, b, inputs.crafted, crafted[b.label], timeout_s, work))
        say(f"== stress inputs by size, run {run + 1}/{runs} done after {time.monotonic() - t_begin:.0f} s")
    return SizedMeasurements(blds, cells, crafted, peak_load)


def decode_crafted(launcher: Path, b: Build, crafted: CraftedInput, cell: Cell, timeout_s: int, work: Path) -> float:
    """One decode of the crafted container, checked against the bytes it must give; returns the load."""
    if cell.failed or cell.timed_out:
        print("skipped", flush=True)
        return 0.0
    restored = work / f"{crafted.path.name}.{b.label}.restored"
    log = work / f"{crafted.path.name}.{b.label}.dec.log"
    restored.unlink(missing_ok=True)
    child = measure(launcher, [b.program, "-d", str(crafted.path), str(restored)], str(log), str(log) + ".err", timeout_s)
    if child.timed_out:
        print(f"TIMED OUT (decode > {timeout_s} s)", flush=True)
        cell.timed_out = f"decode > {timeout_s} s"
        notice(f"{b.label} -d on {crafted.path.name}: decode > {timeout_s} s; killed and not measured again")
    elif child.status != 0 or not files_equal(crafted.expected, restored):
        print("FAILED", flush=True)
        cell.failed = True
        loud(f"{b.label} -d on {crafted.path.name}: " + (f"exited with {child.status}" if child.status != 0
             else f"restored file differs (cmp {crafted.expected} {restored})"))
    else:
        cell.samples.append(Sample(0.0, child.seconds, 0, child.maxrss_kib, crafted.path.stat().st_size))
        print(f"{crafted.size:>11,} B  dec {child.seconds:8.3f} s ({fmt_rate(mbps(crafted.size, child.seconds)):>6} MB/s)",
              flush=True)
    return os.getloadavg()[0]


def growth(small: float, small_size: int, large: float, large_size: int) -> float:
    """How many times the cost per byte grew from the small to the large size."""
    return (large / large_size) / (small / small_size)


def md_table(header: list[str], rows: list[list[str]], right: set[int]) -> str:
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---:" if i in right else "---" for i in range(len(header))) + "|"]
    return "\n".join(out + ["| " + " | ".join(r) + " |" for r in rows])


def _cell(m: SizedMeasurements, name: str, opts: str, label: str) -> Optional[Cell]:
    c = m.cells.get((name, opts, label))
    return c if c and c.samples and not c.failed else None


def section(inputs: Inputs, m: SizedMeasurements) -> str:
    if not m.builds or not (m.cells or m.crafted):
        return ""
    text_by = {(s.size, o): s for s in inputs.sized if s.stem == "text" for o in s.option_sets}
    stems = []
    for s in inputs.sized:
        if s.stem not in stems:
            stems.append(s.stem)
    out = ["## Stress inputs by size",
           "Each input at each size, measured by the tovix builds at its settings; text is a prefix of "
           "dickens, then reymont, of the same size. **vs text** is the rate divided by the same build's rate "
           "on the text of the same size and settings (0.25 is the goal: a quarter of the text rate)."]
    rows = []
    for stem in stems:
        for s in (x for x in inputs.sized if x.stem == stem):
            for o in s.option_sets:
                opts = " ".join(o)
                ref = text_by.get((s.size, o))
                for b in m.builds:
                    c = m.cells.get((s.path.name, opts, b.label))
                    if c is None:
                        continue
                    head = [s.path.name, opts, b.label]
                    if c.failed or not c.samples:
                        rows.append(head + [f"timed out ({c.timed_out})" if c.timed_out else "**FAILED**", "", "", "", ""])
                        continue
                    enc, dec = mbps(s.size, c.median("enc_s")), mbps(s.size, c.median("dec_s"))
                    rc = _cell(m, ref.path.name, opts, b.label) if ref else None
                    fr = (lambda x, attr: f"{x / mbps(s.size, rc.median(attr)):.3f}" if rc else "–")
                    rows.append(head + [human_size(c.samples[-1].size), fmt_rate(enc), fmt_rate(dec),
                                        fr(enc, "enc_s"), fr(dec, "dec_s")])
    out.append(md_table(["input", "options", "build", "compressed", "enc MB/s", "dec MB/s", "enc vs text",
                         "dec vs text"], rows, right={3, 4, 5, 6, 7}))
    growth_rows = growth_table(inputs, m)
    if growth_rows:
        out += ["### Growth of the cost per byte",
                "Cost per byte (median seconds / bytes) at the largest size measured over that at the smallest, "
                "for the input and for text at the same sizes and settings; **against text** is the first over "
                "the second (the goal: at most 1.5). A size that timed out is left out, so a row whose sizes "
                "stop early is marked.",
                md_table(["input", "options", "build", "sizes", "enc growth", "text enc growth", "enc against text",
                          "dec growth", "text dec growth", "dec against text"], growth_rows,
                         right={4, 5, 6, 7, 8, 9})]
    if inputs.crafted and m.crafted:
        cr = inputs.crafted
        ref = text_by.get((cr.size, tuple(cr.options.split())))
        rows = []
        for b in m.builds:
            c = m.crafted.get(b.label)
            if c is None:
                continue
            if c.failed or not c.samples:
                rows.append([b.label, f"timed out ({c.timed_out})" if c.timed_out else "**FAILED**", "", "", ""])
                continue
            dec = mbps(cr.size, c.median("dec_s"))
            rc = _cell(m, ref.path.name, cr.options, b.label) if ref else None
            rows.append([b.label, fmt_rate(dec), f"{c.median('dec_rss') / 1024:.1f}",
                         f"{dec / mbps(cr.size, rc.median('dec_s')):.3f}" if rc else "–",
                         "yes"])
        out += ["### Crafted container",
                f"`{cr.path.name}`: {human_size(cr.path.stat().st_size)} bytes that decode to "
                f"{human_size(cr.size)} bytes of little-endian row-number records at {cr.options}, written without "
                "the encoder as raw records, whose every byte the decoder feeds through its model. Decoded only; "
                "**vs text** is against the decoding of text of the same size and settings.",
                md_table(["build", "dec MB/s", "dec RSS MiB", "dec vs text", "restored bytes checked"], rows,
                         right={1, 2, 3})]
    return "\n\n".join(out)


def growth_table(inputs: Inputs, m: SizedMeasurements) -> list[list[str]]:
    rows = []
    stems = []
    for s in inputs.sized:
        if s.stem not in stems and s.stem != "text":
            stems.append(s.stem)
    text = {(s.size, o): s for s in inputs.sized if s.stem == "text" for o in s.option_sets}
    for stem in stems:
        group = sorted((s for s in inputs.sized if s.stem == stem), key=lambda s: s.size)
        for o in group[0].option_sets if group else ():
            opts = " ".join(o)
            for b in m.builds:
                measured = []
                for s in group:
                    c, t = _cell(m, s.path.name, opts, b.label), text.get((s.size, o))
                    tc = _cell(m, t.path.name, opts, b.label) if t else None
                    if c and tc:
                        measured.append((s, c, tc))
                if len(measured) < 2:
                    continue
                (s0, c0, t0), (s1, c1, t1) = measured[0], measured[-1]
                cut = "" if s1.size == group[-1].size else " (larger sizes timed out)"
                row = [stem, opts, b.label, f"{size_label(s0.size)} → {size_label(s1.size)}{cut}"]
                for attr in ("enc_s", "dec_s"):
                    g = growth(c0.median(attr), s0.size, c1.median(attr), s1.size)
                    gt = growth(t0.median(attr), s0.size, t1.median(attr), s1.size)
                    row += [f"{g:.2f}×", f"{gt:.2f}×", f"{g / gt:.2f}"]
                rows.append(row)
    return rows
