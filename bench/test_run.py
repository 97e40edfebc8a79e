#!/usr/bin/env python3
"""Checks of the benchmark harness itself: python3 bench/test_run.py

They cover what would make the published figures wrong without any error showing: the stress
inputs' exact bytes, memory measured for the child rather than the harness, round trips that
really compare what comes back, and a missing peer that is left out with the line to install it.
"""

import argparse
import contextlib
import io
import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from unittest import mock  # noqa: E402

from harness import building, chart, inputs, layout, measuring, messages, options, report, runs, sized, streamed, tools, units  # noqa: E402


class StressInputs(unittest.TestCase):
    def test_counting_integers_are_little_endian_from_zero(self):
        data = inputs.counting_u32(1 << 20)
        self.assertEqual(len(data), 1 << 20)
        self.assertEqual(data[:12], bytes([0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0]))
        self.assertEqual(data[4 * 258:4 * 259], bytes([2, 1, 0, 0]))  # 258 = 0x0102
        self.assertEqual(data[-4:], ((1 << 18) - 1).to_bytes(4, "little"))
        self.assertEqual(len(inputs.counting_u32(10)), 8)  # whole integers only

    def test_records_hold_row_number_then_constant_fill(self):
        data = inputs.row_records(400 * 1024)
        self.assertEqual(len(data), 400 * 1024)  # 6400 records of 64 bytes
        for row in (0, 1, 258, 6399):
            record = data[64 * row:64 * (row + 1)]
            self.assertEqual(record[:4], row.to_bytes(4, "little"))
            self.assertEqual(record[4:], b" " * 60)
        self.assertEqual(len(inputs.row_records(130)), 128)  # whole records only

    def test_generation_is_deterministic(self):
        self.assertEqual(inputs.counting_u32(4096), inputs.counting_u32(4096))
        self.assertEqual(inputs.row_records(4096), inputs.row_records(4096))

    def test_inputs_by_size_have_their_exact_bytes(self):
        size = 1 << 20
        be = inputs.row_records_be(size)
        self.assertEqual(len(be), size)
        for row in (0, 1, 258, 16383):
            self.assertEqual(be[64 * row:64 * row + 64], row.to_bytes(4, "big") + b" " * 60)
        conv = inputs.converging_records(size)
        self.assertEqual(len(conv), size)
        for row, key in [(0, 0), (1, 0xFFFFFFFF), (2, 1), (3, 0xFFFFFFFE), (16383, 0xFFFFFFFF - 8191)]:
            self.assertEqual(conv[64 * row:64 * row + 64], key.to_bytes(4, "little") + b" " * 60)
        u64 = inputs.counting_u64(size)
        self.assertEqual(len(u64), size)
        self.assertEqual(u64[8 * 258:8 * 259], bytes([2, 1, 0, 0, 0, 0, 0, 0]))
        self.assertEqual(u64[-8:], ((size // 8) - 1).to_bytes(8, "little"))
        self.assertEqual(len(inputs.counting_u64(15)), 8)
        pairs = inputs.interleaved_counters(size)
        self.assertEqual(len(pairs), size)
        self.assertEqual(pairs[8 * 258:8 * 259], bytes([2, 1, 0, 0, 0xFD, 0xFE, 0xFF, 0xFF]))
        self.assertEqual(len(inputs.interleaved_counters(15)), 8)
        self.assertEqual(inputs.zeros(1000), bytes(1000))
        two = inputs.two_symbols(size + 5)
        self.assertEqual(len(two), size + 5)
        self.assertEqual(set(two), {ord("a"), ord("b")})
        self.assertEqual(two[:16], b"bbaaabbababbbaba")     # pinned: the stream must not change
        self.assertAlmostEqual(two.count(b"a") / len(two), 0.5, delta=0.01)
        self.assertEqual(inputs.two_symbols(100), two[:100])  # a smaller size is a prefix

    def test_text_by_size_continues_the_first_source_with_the_second(self):
        with tempfile.TemporaryDirectory() as tmp:
            d = Path(tmp)
            (d / "dickens").write_bytes(b"0123456789")
            self.assertEqual(inputs.text_prefix(4, d), b"0123")  # the first source suffices
            self.assertIsNone(inputs.text_prefix(13, d))         # the second is missing
            (d / "reymont").write_bytes(b"abcdef")
            self.assertEqual(inputs.text_prefix(4, d), b"0123")
            self.assertEqual(inputs.text_prefix(13, d), b"0123456789abc")
            self.assertIsNone(inputs.text_prefix(17, d))  # too short

    def test_crafted_container_holds_the_bytes_in_raw_records_and_a_tail(self):
        def records(container):
            self.assertEqual(container[:5], bytes([0xEA, 0, 2, 4, 7]))
            pos, raw, kinds = 5, b"", []
            while True:
                h = container[pos]
                if h == 0:
                    n = container[pos + 1] << 8 | container[pos + 2]
                    self.assertEqual(pos + 3 + n, len(container))  # nothing after the tail
                    return raw, container[pos + 3:], kinds
                self.assertLessEqual(h, 127)                       # raw blocks only
                kinds.append(h)
                raw += container[pos + 1:pos + 1 + h]
                pos += 1 + h
        for size in (0, 1, 126, 127, 254, 1000):
            with self.subTest(size=size):
                data = inputs.row_records(1 << 12)[:size]
                raw, tail, kinds = records(inputs.raw_container(data, 4, 7))
                self.assertEqual(raw + tail, data)
                self.assertTrue(all(k == 127 for k in kinds))
                self.assertEqual(len(tail), size % 127 or min(size, 127))

    def test_names_of_inputs_by_size(self):
        self.assertEqual([inputs.size_label(s) for s in (1 << 20, 16 << 20, 400 * 1024, 1000)],
                         ["1M", "16M", "400K", "1000"])


class LargeInput(unittest.TestCase):
    def corpus(self, d: Path) -> None:
        for name, data in [("dickens", b"DDDD"), ("ooffice", b"oo"), ("reymont", b"rrr"), ("xml", b"x")]:
            (d / name).write_bytes(data)

    def test_corpus_files_joined_in_order_then_started_over(self):
        with tempfile.TemporaryDirectory() as tmp:
            d = Path(tmp)
            self.corpus(d)
            for size, joined in [(3, b"DDD"), (10, b"DDDDoorrrx"), (13, b"DDDDoorrrxDDD"),
                                 (23, b"DDDDoorrrxDDDDoorrrxDDD")]:
                with self.subTest(size=size):
                    self.assertEqual(inputs.joined_corpus(size, d), joined)
            (d / "xml").unlink()
            self.assertIsNone(inputs.joined_corpus(3, d))  # every file or none

    @unittest.skipUnless(all((layout.CORPUS_DIR / n).is_file() for n in inputs.CORPUS_FILES), "no corpus")
    def test_default_size_ends_with_the_start_of_dickens(self):
        data = inputs.joined_corpus(inputs.DEFAULT_LARGE_SIZE)
        self.assertEqual(len(data), 31_457_280)
        files = [(layout.CORPUS_DIR / n).read_bytes() for n in inputs.CORPUS_FILES]
        self.assertEqual(data[:28_317_120], b"".join(files))
        self.assertEqual(data[28_317_120:], files[0][:3_140_160])  # dickens

    def test_written_into_the_scratch_directory_at_its_size_and_rewritten_when_it_changes(self):
        with tempfile.TemporaryDirectory() as tmp:
            d = Path(tmp)
            self.corpus(d)
            a = options.parse_args(["--large-only", "--large-size", "13"])
            with mock.patch.object(inputs, "CORPUS_DIR", d), mock.patch.object(inputs, "SCRATCH", d), \
                    contextlib.redirect_stdout(io.StringIO()):
                got = inputs.gather_inputs(a, measuring=True)
                self.assertEqual((got.main, got.stress, got.sized, got.crafted), ([], [], [], None))
                self.assertEqual(got.large, d / "large" / "corpus-joined-13")
                self.assertEqual(got.large.read_bytes(), b"DDDDoorrrxDDD")
                (d / "dickens").write_bytes(b"EEEE")
                self.assertEqual(inputs.gather_inputs(a, measuring=True).large.read_bytes(), b"EEEEoorrrxEEE")
                (d / "xml").unlink()
                with self.assertRaises(SystemExit):  # nothing else to measure
                    inputs.gather_inputs(a, measuring=True)

    def test_options(self):
        def parsed(*argv):
            a = options.parse_args(list(argv))
            return ([t.key for t in tools.select_tools(a)], [t.key for t in tools.select_large_tools(a)],
                    tools.wants(a, "micro"), options.results_path(a))
        full = [t.key for t in tools.all_tools()]
        both, published, quick = ["tovix-b9l9", "plain-b9l9"], layout.BENCH_DIR / "results.md", layout.BUILD_DIR / "results.md"
        for argv, expected in [
                ([], (full, [], True, published)),                         # the full run leaves it out
                (["--large"], (full, both, True, published)),              # ... and takes it in on request
                (["--large-only"], ([], both, False, quick)),
                (["--large-only", "--only", "tovix"], ([], ["tovix-b9l9"], False, quick)),
                (["--large", "--only", "plain-b9l9"], ([], ["plain-b9l9"], False, quick)),
                (["--large", "--large-size", "1M"], (full, both, True, quick)),
                (["--large", "--skip", "tovix-plain"], (full[:2] + full[4:], ["tovix-b9l9"], True, quick))]:
            with self.subTest(argv=argv):
                self.assertEqual(parsed(*argv), expected)
        a = options.parse_args(["--large-only"])
        self.assertTrue(a.no_corpus and a.no_stress and a.large)
        self.assertEqual(a.large_size, 30 << 20)
        for bad in (["--large-size", "1M"], ["--large", "--large-size", "0"], ["--large-only", "--stress-only"],
                    ["--large", "--stress-only"], ["--large-only", "--only", "tovix,gzip"]):
            with self.subTest(bad=bad), contextlib.redirect_stderr(io.StringIO()), self.assertRaises(SystemExit):
                options.parse_args(bad)

    def test_report_section_gives_rates_memory_and_speed_ups(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "corpus-joined-2M"
            path.write_bytes(bytes(2 << 20))
            fast, plain = tools.large_tools_all()
            cells = {(path.name, fast.key): measuring.Cell([measuring.Sample(e, d, 300 << 10, 310 << 10, 1000)
                                                            for e, d in [(1.0, 2.0), (4.0, 3.0), (2.0, 2.5)]]),
                     (path.name, plain.key): measuring.Cell([measuring.Sample(6.0, 10.0, 200 << 10, 200 << 10, 1000)])}
            large = report.LargeResults([fast, plain], runs.Measurements(cells, {(path.name, "-b9 -l9"): True}, 0.0))
            text = report.large_section(path, large)
            self.assertTrue(text.startswith("## Large input at the largest window"))
            lines = text.splitlines()
            # medians 2.0 s and 2.5 s for tovix: 1.00 and 0.80 MB/s; 300 and 310 MiB peak.
            self.assertIn("| corpus-joined-2M | tovix -b9 -l9 | 2,097,152 | 1,000 | 0.0005 | 0.004 | 1.00 | 0.80 "
                          "| 300.0 | 310.0 |", lines)
            self.assertIn("| corpus-joined-2M | -b9 -l9 | 3.00× | 4.00× | yes |", lines)
            cells[(path.name, plain.key)] = measuring.Cell(timed_out="encode > 900 s")
            text = report.large_section(path, large)
            self.assertIn("| corpus-joined-2M | tovix-plain -b9 -l9 | 2,097,152 | timed out (encode > 900 s) |", text)
            self.assertNotIn("speed-up", text.split("\n\n")[-1])  # no speed-up without both builds


# Stands in for tovix in the streamed run: copies standard input to standard output and reports
# the counts on standard error as tovix does; FAULT makes it go wrong in one way.
FAKE_TOVIX = r"""
import os, sys
decode = "-d" in sys.argv
fault = os.environ.get("FAULT", "")
data = sys.stdin.buffer.read()
out = bytearray(data)
if decode and fault == "flip" and len(out) > 1_500_000:
    out[1_500_000] ^= 1
if decode and fault == "short":
    out = out[:-1]
if decode and fault == "long":
    out += b"x"
sys.stdout.buffer.write(out)
sys.stdout.buffer.flush()
n = len(data) + (1 if fault == "miscount" and not decode else 0)
sys.stderr.write("tovix v0.2 - banner\n%d Bytes %s to %d Bytes\n" % (n, "decoded" if decode else "encoded", len(out)))
sys.exit(1 if fault == "fail" and not decode else 0)
"""


class StreamedRun(unittest.TestCase):
    def test_input_is_zeros_with_each_mebibytes_index_at_its_start(self):
        size = 2 * units.MIB + 100
        pieces = list(streamed.streamed_input(size))
        self.assertEqual([len(p) for p in pieces], [units.MIB, units.MIB, 100])
        for index, piece in enumerate(pieces):
            self.assertEqual(piece[:8], index.to_bytes(8, "little"))
            self.assertEqual(piece[8:], bytes(len(piece) - 8))
        self.assertEqual(b"".join(streamed.streamed_input(5)), bytes(5))
        self.assertEqual(list(streamed.streamed_input(0)), [])

    def test_reports_are_read_from_the_lines_tovix_prints(self):
        text = b"banner\n4613734400 Bytes encoded to 65793003 Bytes\nRatio: 1\n"
        self.assertEqual(streamed.parse_report(text, "encoded"), (4613734400, 65793003))
        self.assertIsNone(streamed.parse_report(text, "decoded"))

    def run_fake(self, fault, size=3 * units.MIB + 7, launcher=None):
        with tempfile.TemporaryDirectory() as tmp:
            fake = Path(tmp) / "fake_tovix.py"
            fake.write_text(FAKE_TOVIX)
            with mock.patch.dict(os.environ, {"FAULT": fault}):
                return streamed.run_streamed([sys.executable, str(fake)], size, Path(tmp) / "work",
                                             launcher=launcher)

    def test_through_the_launcher_each_side_has_its_own_peak_memory(self):
        layout.SCRATCH.mkdir(parents=True, exist_ok=True)
        launcher = building.build_launcher(layout.SCRATCH / "test-build.log")
        # The fake holds the whole input, 24 MiB, at once; the harness holds far less than that
        # beyond its own high-water mark, which a child forked straight from it would report.
        got = self.run_fake("", size=24 * units.MIB, launcher=launcher)
        self.assertEqual(got.problems, [])
        for peak in (got.encode_peak_kib, got.decode_peak_kib):
            self.assertGreater(peak, 24 * 1024)
        self.assertIsNone(self.run_fake("").encode_peak_kib)

    def test_a_faithful_round_trip_passes_and_every_fault_is_named(self):
        good = self.run_fake("")
        self.assertEqual(good.problems, [])
        self.assertEqual(good.restored, 3 * units.MIB + 7)
        self.assertEqual(good.encode_report, (3 * units.MIB + 7, 3 * units.MIB + 7))
        for fault, problem in [("flip", "differ from the input at byte 1,500,000"),
                               ("short", "only 3,145,734 of 3,145,735 bytes came back"),
                               ("long", "more bytes came back than went in"),
                               ("miscount", "the encoder reports 3,145,736 bytes in"),
                               ("fail", "the encoder ended with status 1")]:
            with self.subTest(fault=fault):
                got = self.run_fake(fault)
                self.assertFalse(got.ok)
                self.assertTrue(any(problem in p for p in got.problems), got.problems)

    def test_section_shows_the_counts_and_the_verdict(self):
        r = streamed.StreamedResult(4613734400, ("-b0", "-l7"), restored=4613734400,
                                    encode_report=(4613734400, 65793003), decode_report=(65793003, 4613734400),
                                    encode_status=0, decode_status=0, seconds=200.0,
                                    encode_peak_kib=15 * 1024, decode_peak_kib=16 * 1024)
        text = streamed.streamed_section(r, "2027-01-02 00:00 UTC", (1.0, 2.0))
        self.assertIn("| 4,613,734,400 | 65,793,003 | yes | 4,613,734,400 encoded to 65,793,003 "
                      "| 65,793,003 decoded to 4,613,734,400 | 200.0 | 22.0 | 15.0 | 16.0 |", text)
        r.problems.append("the decoder ended with status 1")
        self.assertIn("| NO |", streamed.streamed_section(r, "now", (1.0, 1.0)))

    def test_options(self):
        a = options.parse_args(["--streamed"])
        self.assertEqual(a.streamed_size, 4400 * units.MIB)
        self.assertGreater(a.streamed_size, 1 << 32)
        self.assertEqual(options.results_path(a), layout.BUILD_DIR / "results-streamed.md")
        self.assertEqual(options.parse_args(["--streamed", "--streamed-size", "8M"]).streamed_size, 8 << 20)
        for bad in (["--streamed-size", "8M"], ["--streamed", "--large"], ["--streamed", "--only", "tovix"],
                    ["--streamed", "--streamed-size", "0"]):
            with self.subTest(bad=bad), contextlib.redirect_stderr(io.StringIO()), self.assertRaises(SystemExit):
                options.parse_args(bad)


class SizedReport(unittest.TestCase):
    def test_growth_is_the_cost_per_byte_at_the_large_size_over_the_small(self):
        # 1 MiB in 1 s, 16 MiB in 32 s: twice the cost per byte.
        self.assertAlmostEqual(sized.growth(1.0, 1 << 20, 32.0, 16 << 20), 2.0)
        self.assertAlmostEqual(sized.growth(2.0, 1 << 20, 32.0, 16 << 20), 1.0)

    def test_growth_table_sets_the_input_against_text_and_marks_sizes_that_timed_out(self):
        def sample(enc, dec):
            return measuring.Sample(enc, dec, 0, 0, 1)
        sizes = [1 << 20, 4 << 20, 16 << 20]
        opts = ("-b0", "-l7")
        sized_inputs = [inputs.SizedInput(Path(f"{stem}-{inputs.size_label(n)}"), stem, n, (opts,))
                        for stem in ("records-le", "text") for n in sizes]
        build = sized.Build("tovix", "tovix")
        cells = {(s.path.name, "-b0 -l7", "tovix"): measuring.Cell() for s in sized_inputs}
        for name, t in [("records-le-1M", 10.0), ("records-le-4M", 80.0), ("text-1M", 1.0), ("text-4M", 5.0),
                        ("text-16M", 24.0)]:
            cells[(name, "-b0 -l7", "tovix")].samples.append(sample(t, t / 2))
        cells[("records-le-16M", "-b0 -l7", "tovix")].timed_out = "encode > 900 s"
        m = sized.SizedMeasurements([build], cells, {}, 0.0)
        rows = sized.growth_table(inputs.Inputs([], [], sized_inputs), m)
        # records 1M -> 4M: 2.00x; text 1M -> 4M: 1.25x; 2.00 / 1.25 = 1.60.
        self.assertEqual(rows, [["records-le", "-b0 -l7", "tovix", "1M → 4M (larger sizes timed out)",
                                 "2.00×", "1.25×", "1.60", "2.00×", "1.25×", "1.60"]])


class Sizes(unittest.TestCase):
    def test_size_arguments(self):
        for text, value in [("409600", 409600), ("400K", 409600), ("400k", 409600), ("4M", 4 << 20),
                            ("4MiB", 4 << 20), ("64KB", 65536)]:
            with self.subTest(text=text):
                self.assertEqual(units.parse_size(text), value)
        for bad in ["", "4G", "x", "-1", "1.5M"]:
            with self.subTest(bad=bad):
                with self.assertRaises(argparse.ArgumentTypeError):
                    units.parse_size(bad)


class StressOptions(unittest.TestCase):
    def test_stress_sizes_and_stress_only(self):
        a = options.parse_args(["--stress-sizes", "4M,1M,4M"])
        self.assertEqual(a.stress_sizes, [1 << 20, 4 << 20])
        self.assertEqual(options.parse_args([]).stress_sizes, [1 << 20, 4 << 20, 16 << 20])
        a = options.parse_args(["--stress-only", "--tovix-build", "walk=/tmp/tovix"])
        self.assertTrue(a.no_corpus)
        self.assertEqual([t.key for t in tools.select_tools(a)], ["tovix-b0l7", "tovix-b3l6"])  # no plain, no peers
        self.assertFalse(tools.wants(a, "micro"))
        self.assertEqual(a.tovix_build, [("walk", Path("/tmp/tovix"))])
        self.assertEqual(options.results_path(a), layout.BUILD_DIR / "results.md")
        for bad in (["--stress-sizes", "0"], ["--tovix-build", "walk"], ["--tovix-build", "tovix=/x"],
                    ["--stress-only", "--only", "gzip"]):
            with self.subTest(bad=bad), contextlib.redirect_stderr(io.StringIO()), self.assertRaises(SystemExit):
                options.parse_args(bad)


class ToolSelection(unittest.TestCase):
    def keys(self, *argv):
        return [t.key for t in tools.select_tools(options.parse_args(list(argv)))]

    def test_family_names_and_single_configurations(self):
        self.assertEqual(self.keys("--only", "tovix"), ["tovix-b0l7", "tovix-b3l6"])
        self.assertEqual(self.keys("--only", "tovix-plain,gzip"), ["plain-b0l7", "plain-b3l6", "gzip-9"])
        self.assertEqual(self.keys("--only", "tovix-b3l6"), ["tovix-b3l6"])
        self.assertNotIn("plain-b0l7", self.keys("--skip", "tovix-plain"))
        self.assertEqual(len(self.keys()), 8)

    def test_micro_benchmark_follows_only_and_skip(self):
        self.assertTrue(tools.wants(options.parse_args([]), "micro"))
        self.assertFalse(tools.wants(options.parse_args(["--only", "tovix,gzip"]), "micro"))
        self.assertFalse(tools.wants(options.parse_args(["--skip", "micro"]), "micro"))


class Chart(unittest.TestCase):
    def test_points_are_corpus_totals_and_a_tool_short_of_a_file_is_left_out(self):
        gz, tv, broken = chart.peer_tool("gzip", 9), chart.chart_tovix_tool(("-b3", "-l6"), 4), chart.peer_tool("xz", 6)
        mib = units.MIB
        cells = {
            ("a", gz.key): measuring.Cell([measuring.Sample(1.0, 0.5, 0, 0, mib)] * 3),
            ("b", gz.key): measuring.Cell([measuring.Sample(3.0, 1.5, 0, 0, mib)]),
            ("a", tv.key): measuring.Cell([measuring.Sample(s, 2.0, 0, 0, mib // 2) for s in (1.0, 9.0, 2.0)]),
            ("b", tv.key): measuring.Cell([measuring.Sample(2.0, 2.0, 0, 0, mib // 2)]),
            ("a", broken.key): measuring.Cell([measuring.Sample(1.0, 1.0, 0, 0, mib)]),
            ("b", broken.key): measuring.Cell(failed=True),
        }
        points = chart.chart_points([gz, tv, broken], [("a", 4 * mib), ("b", 4 * mib)], cells)
        self.assertEqual([(p.series, p.label) for p in points], [("gzip", "-9"), ("tovix ×4", "-b3 -l6")])
        self.assertEqual((points[0].ratio, points[0].enc_mbps, points[0].dec_mbps), (4.0, 2.0, 4.0))
        # The median of each file's times, summed: 2 s and 2 s.
        self.assertEqual((points[1].ratio, points[1].enc_mbps, points[1].dec_mbps), (8.0, 2.0, 2.0))

    def test_tovix_runs_at_both_option_sets_on_one_and_four_threads_in_both_directions(self):
        keys = [t.key for t in chart.chart_tools() if t.family == "tovix"]
        self.assertEqual(keys, ["chart-tovix-b0l7-t1", "chart-tovix-b3l6-t1", "chart-tovix-b0l7-t4", "chart-tovix-b3l6-t4"])
        decode, _ = chart.chart_tovix_tool(("-b0", "-l7"), 4).decode("in", "out")
        self.assertEqual(decode[:2], ["env", "TOVIX_THREADS=4"])

    def test_chart_only_measures_the_corpus_alone(self):
        a = options.parse_args(["--chart-only"])
        self.assertTrue(a.no_stress)
        self.assertEqual(options.results_path(a), layout.BUILD_DIR / "results-chart.md")
        with contextlib.redirect_stderr(io.StringIO()), self.assertRaises(SystemExit):
            options.parse_args(["--chart-only", "--only", "tovix"])


class Measuring(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        layout.SCRATCH.mkdir(parents=True, exist_ok=True)
        cls.launcher = building.build_launcher(layout.SCRATCH / "test-build.log")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.work = Path(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def measure(self, argv):
        return measuring.measure(self.launcher, argv, str(self.work / "out"), str(self.work / "err"))

    def test_peak_memory_is_the_childs_own(self):
        # The harness itself holds well over 5 MiB; a child of it must not inherit that figure.
        small = self.measure(["true"])
        self.assertEqual(small.status, 0)
        self.assertLess(small.maxrss_kib, 5 * 1024)
        big = self.measure([sys.executable, "-c", "b = bytearray(64 << 20)"])
        self.assertGreater(big.maxrss_kib, 64 * 1024)

    def test_exit_status_and_signal_are_reported(self):
        self.assertEqual(self.measure(["sh", "-c", "exit 3"]).status, 3)
        self.assertEqual(self.measure(["sh", "-c", "kill -9 $$"]).status, -9)
        self.assertEqual(self.measure(["/nonexistent/program"]).status, 127)

    def test_timeout_kills_the_program(self):
        child = measuring.measure(self.launcher, ["sleep", "30"], str(self.work / "out"), str(self.work / "err"), 1)
        self.assertTrue(child.timed_out)
        self.assertLess(child.seconds, 5)
        self.assertFalse(self.measure(["true"]).timed_out)

    def fake_tool(self, decode):
        return tools.Tool(key="fake", family="fake", label="fake", program="cat",
                        encode=lambda i, o: (["cat", i], o), decode=lambda i, o: ([*decode, i], o))

    def test_round_trip_compares_what_comes_back(self):
        src = self.work / "input"
        src.write_bytes(os.urandom(5000))
        sample, why = measuring.round_trip(self.launcher, self.fake_tool(["cat"]), src, self.work, "t")
        self.assertEqual(why, "")
        self.assertEqual(sample.size, 5000)
        cases = [(["head", "-c", "4999"], "differs"),   # one byte short
                 (["sh", "-c", "cat \"$0\"; exit 1"], "exited with 1")]
        for decode, reason in cases:
            with self.subTest(decode=decode):
                sample, why = measuring.round_trip(self.launcher, self.fake_tool(decode), src, self.work, "t")
                self.assertIsNone(sample)
                self.assertIn(reason, why)

    def test_missing_peer_is_left_out_with_the_line_that_installs_it(self):
        absent = tools.stream_tool("xz-6", "xz", "xz -6 -T1", ["/nonexistent/xz", "-c"], ["/nonexistent/xz", "-d"],
                                   package="xz-utils")
        present = self.fake_tool(["cat"])
        said = io.StringIO()
        with contextlib.redirect_stdout(said):
            kept = measuring.sanity_check(self.launcher, [absent, present], self.work)
        self.assertEqual([t.key for t in kept], ["fake"])
        self.assertIn("apt-get install -y xz-utils", messages.FAILURES[-1])
        self.assertIn("apt-get install -y xz-utils", said.getvalue().splitlines()[-1])
        messages.FAILURES.clear()


if __name__ == "__main__":
    unittest.main()
