#!/usr/bin/env python3
"""Tests of unity_check.py on the small sources in unity_check_fixtures/."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import unity_check  # noqa: E402

FIXTURES = os.path.join(HERE, "unity_check_fixtures")


def fixture(name):
    return os.path.join(FIXTURES, name)


class FileLocalNames(unittest.TestCase):
    def test_names_by_file(self):
        cases = [
            ("helpers_a.cpp", {"clampIndex", "#define HELPER_SCALE"}),
            ("helpers_b.cpp", {"clampIndex", "kName", "counter"}),
            ("helpers_c.cpp", {"#define LOCAL_MACRO", "kText", "counter", "twice", "Probe",
                               "#define HELPER_SCALE"}),
        ]
        for name, expected in cases:
            with self.subTest(name):
                self.assertEqual(set(unity_check.file_local_names(fixture(name))), expected)


class Check(unittest.TestCase):
    def run_check(self, *names):
        return subprocess.run(
            [sys.executable, os.path.join(HERE, "unity_check.py"), "target"] + [fixture(n) for n in names],
            capture_output=True, text=True)

    def test_clashing_sources_fail_and_name_both_files(self):
        cases = [
            (("helpers_a.cpp", "helpers_b.cpp"), ["clampIndex"]),
            (("helpers_b.cpp", "helpers_c.cpp"), ["counter"]),
            (("helpers_a.cpp", "helpers_b.cpp", "helpers_c.cpp"), ["clampIndex", "counter"]),
        ]
        for names, clashing in cases:
            with self.subTest(names):
                result = self.run_check(*names)
                self.assertEqual(result.returncode, 1)
                for clash in clashing:
                    reports = [l for l in result.stderr.splitlines() if f"'{clash}'" in l]
                    self.assertEqual(len(reports), 2, result.stderr)
                # Type aliases of the same type and names in named namespaces never clash.
                self.assertNotIn("'Index'", result.stderr)
                self.assertNotIn("'shared'", result.stderr)

    def test_a_macro_defined_by_two_sources_fails(self):
        result = self.run_check("helpers_a.cpp", "helpers_c.cpp")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len([l for l in result.stderr.splitlines() if "'#define HELPER_SCALE'" in l]), 2)
        self.assertNotIn("HELPER_TEMP", result.stderr)

    def test_distinct_sources_pass_and_write_the_stamp(self):
        stamp = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"unity_check_test_{os.getpid()}.ok")
        result = subprocess.run(
            [sys.executable, os.path.join(HERE, "unity_check.py"), "--stamp", stamp, "target",
             fixture("helpers_a.cpp"), fixture("helpers_d.cpp")],
            capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(stamp))
        os.remove(stamp)


if __name__ == "__main__":
    unittest.main()
