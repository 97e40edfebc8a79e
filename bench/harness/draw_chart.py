"""Draws the ratio-against-speed chart as SVG from the points chart.py sends as JSON on standard
input: {"points": [{series, label, ratio, enc_mbps, dec_mbps}, ...], "caption": ..., "output": ...}.
Run on its own by an interpreter that has matplotlib; the SVG is the same for the same points."""

import json
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402  (after the back end is chosen)

STYLE = {  # series: colour, marker; tovix stands out, the peers in quieter colours
    "tovix ×1": ("#c0392b", "o"),
    "tovix ×4": ("#8e44ad", "D"),
    "gzip": ("#7f8c8d", "s"),
    "bzip2": ("#27ae60", "^"),
    "xz": ("#2980b9", "v"),
    "zstd": ("#d68910", "P"),
}


def main() -> int:
    request = json.load(sys.stdin)
    points = request["points"]
    plt.rcParams["svg.hashsalt"] = "tovix"  # the same ids on every drawing
    plt.rcParams["font.size"] = 9
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.8), sharey=True)
    series = sorted({p["series"] for p in points}, key=lambda s: (not s.startswith("tovix"), s))
    for axis, key, title in ((axes[0], "enc_mbps", "Encoding"), (axes[1], "dec_mbps", "Decoding")):
        for name in series:
            # In the order given (level by level), so that each line follows its tool's settings.
            group = [p for p in points if p["series"] == name]
            colour, marker = STYLE.get(name, ("#333333", "x"))
            axis.plot([p[key] for p in group], [p["ratio"] for p in group], marker=marker, color=colour,
                      label=name, linewidth=1, markersize=6)
            # The two tovix lines meet where threads change nothing: one labelled above, one below.
            offset = (4, -10) if name == "tovix ×4" else (4, 4)
            for p in group:
                axis.annotate(p["label"], (p[key], p["ratio"]), textcoords="offset points", xytext=offset,
                              fontsize=7, color=colour)
        axis.set_xscale("log")
        axis.set_xlabel(f"{title} speed, MB/s (log scale)")
        axis.set_title(title)
        axis.grid(True, which="both", linewidth=0.3, alpha=0.6)
    axes[0].set_ylabel("Compression ratio (original / compressed)")
    axes[1].legend(loc="best", fontsize=8)
    figure.text(0.5, 0.01, request["caption"], ha="center", fontsize=8)
    figure.tight_layout(rect=(0, 0.05, 1, 1))
    figure.savefig(request["output"], format="svg", metadata={"Date": None})
    return 0


if __name__ == "__main__":
    sys.exit(main())
