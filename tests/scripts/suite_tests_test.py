#!/usr/bin/env python3
"""Tests of how the sanitizer builds turn a test executable's cases into CTest tests
(cmake/LyraSuiteTests.cmake) and which sources their ThreadSanitizer build compiles
(cmake/LyraThreadedSources.cmake), run through cmake -P on a stand-in executable."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUITE_TESTS = os.path.join(ROOT, "cmake", "LyraSuiteTests.cmake")
THREADED_SOURCES = os.path.join(ROOT, "cmake", "LyraThreadedSources.cmake")

# What GoogleTest lists: a suite of three long cases, a large suite, a disabled case, a
# parameterised suite (its names carry a comment) and a disabled suite.
LISTING = """RunnerFrames.
  First
  Second
  Third
Scheduler.
""" + "".join(f"  Case{i}\n" for i in range(9)) + """  DISABLED_Flaky
Colours/Pixels.
  Each/0  # GetParam() = 1
  Each/1  # GetParam() = 2
DISABLED_Old.
  Gone
"""
LISTED = (["RunnerFrames.First", "RunnerFrames.Second", "RunnerFrames.Third"]
          + [f"Scheduler.Case{i}" for i in range(9)] + ["Colours/Pixels.Each/0", "Colours/Pixels.Each/1"])

ADD_TEST = re.compile(r"add_test\(\[==\[(.*?)\]==\] \[==\[.*?\]==\] \[==\[--gtest_filter=(.*?)\]==\]\)")


class SuiteTests(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.exe = os.path.join(self.scratch.name, "game_tests")
        with open(self.exe, "w") as f:
            f.write("#!/bin/sh\ncat <<'LISTING'\n" + LISTING + "LISTING\n")
        os.chmod(self.exe, 0o755)
        self.out = os.path.join(self.scratch.name, "tests.cmake")

    def tearDown(self):
        self.scratch.cleanup()

    def discover(self, process, shard_cases=4, filter_=""):
        result = subprocess.run(
            ["cmake", f"-DEXE={self.exe}", f"-DWORKDIR={self.scratch.name}", f"-DOUT={self.out}",
             f"-DFILTER={filter_}", "-DSUFFIX=", "-DLABELS=threads", "-DENV=", f"-DPROCESS={process}",
             f"-DSHARD_CASES={shard_cases}", "-P", SUITE_TESTS],
            capture_output=True, text=True)
        tests = []
        if result.returncode == 0:
            with open(self.out) as f:
                tests = [(name, cases.split(":")) for name, cases in ADD_TEST.findall(f.read())]
        return result, tests

    def test_shards_deal_every_case_once_in_turn(self):
        cases = [(14, 1), (4, 4), (5, 3), (40, 1), (1, 14)]
        for shard_cases, shards in cases:
            with self.subTest(shard_cases=shard_cases):
                result, tests = self.discover("shard", shard_cases)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([name for name, _ in tests],
                                 [f"game_tests {i} of {shards}" for i in range(1, shards + 1)])
                dealt = [case for _, each in tests for case in each]
                self.assertEqual(sorted(dealt), sorted(LISTED), "every case once, no disabled one")
                for number, (_, each) in enumerate(tests):
                    self.assertEqual(each, LISTED[number::shards])

    def test_the_long_cases_of_one_suite_go_to_different_shards(self):
        _, tests = self.discover("shard", 4)
        holding = [name for name, each in tests if any(c.startswith("RunnerFrames.") for c in each)]
        self.assertEqual(len(holding), 3, tests)

    def test_suites_make_one_test_each(self):
        result, tests = self.discover("suite")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([name for name, _ in tests], ["RunnerFrames", "Scheduler", "Colours/Pixels"])
        self.assertEqual(tests[2][1], ["Colours/Pixels.Each/0", "Colours/Pixels.Each/1"])

    def test_a_selecting_pattern_that_names_no_case_fails_the_listing(self):
        cases = [
            ("Scheduler.*:RunnerFrames.Th?rd", True),
            ("Colours/Pixels.*", True),
            ("Scheduler.Case1*", True),
            ("Scheduler.*:Renamed.*", False),
            ("Scheduler.Case", False),
            ("-Renamed.*", True),
        ]
        for filter_, names_cases in cases:
            with self.subTest(filter_):
                result, _ = self.discover("shard", 4, filter_)
                self.assertEqual(result.returncode == 0, names_cases, result.stderr)
                if not names_cases:
                    self.assertIn("names no case", result.stderr)


class ThreadedSources(unittest.TestCase):
    SOURCES = {
        "SchedulerTest.cpp": "TEST_F(SchedulerTest, PostsRun) {}\nTEST(Other, Case) {}\n",
        "Wrapped.cpp": "TEST_F(\n    LogThreadsTest,\n    Writes) {}\n",
        "DirectorTest.cpp": "TEST(DirectorTest, Frames) {}\n",
        "Unthreaded.cpp": "TEST(Plain, Case) {}\nTEST(SchedulerTestTwo, Case) {}\n",
        "Support.cpp": "int helper() { return 1; }\n",
        "Scripts.cpp": "void registerAll() { ::testing::RegisterTest(\"Lua_x\", \"a\"); }\nTEST(Loose, Case) {}\n",
    }

    def kept(self, patterns):
        with tempfile.TemporaryDirectory() as scratch:
            paths = []
            for name, text in self.SOURCES.items():
                path = os.path.join(scratch, name)
                with open(path, "w") as f:
                    f.write(text)
                paths.append(path)
            script = os.path.join(scratch, "kept.cmake")
            with open(script, "w") as f:
                f.write(f'include("{THREADED_SOURCES}")\n'
                        f'lyra_threaded_sources(kept "{";".join(patterns)}" {" ".join(paths)})\n'
                        'foreach(k IN LISTS kept)\n  get_filename_component(n "${k}" NAME)\n'
                        '  message(STATUS "kept ${n}")\nendforeach()\n')
            result = subprocess.run(["cmake", "-P", script], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            return sorted(re.findall(r"kept (\S+)", result.stdout))

    def test_sources_of_the_threaded_suites_helpers_and_registrations_are_kept(self):
        cases = [
            (["SchedulerTest.*Post*", "LogThreadsTest.*"],
             ["SchedulerTest.cpp", "Scripts.cpp", "Support.cpp", "Wrapped.cpp"]),
            (["DirectorTest.*InTheLastFrame*"], ["DirectorTest.cpp", "Scripts.cpp", "Support.cpp"]),
            (["Lua_console.*"], ["Scripts.cpp", "Support.cpp"]),
            (["Formats/DirectorTest.*"], ["DirectorTest.cpp", "Scripts.cpp", "Support.cpp"]),
            (["Sched*.Posts"], sorted(self.SOURCES)),
        ]
        for patterns, expected in cases:
            with self.subTest(patterns):
                self.assertEqual(self.kept(patterns), expected)


if __name__ == "__main__":
    unittest.main()
