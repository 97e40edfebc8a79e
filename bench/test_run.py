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

from harness import building, inputs, layout, measuring, messages, options, tools, units  # noqa: E402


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
