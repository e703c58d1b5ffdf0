#!/usr/bin/env python3
"""What scripts/run hands the runner for the arguments it is given.

  run_arguments_test.py scripts/run

Output options (--out, --every, --stats, --sound, --writable, --window) keep the demo's tour with
its own length and taps; --frames, --input and --bundle pick the single scene; LYRA_DEMO_TOUR
decides when it is set. The script is sourced, which defines its functions and runs nothing.
"""
import os
import subprocess
import sys

TOUR = ["--frames", "860", "--input", "samples/demo/input/tour.txt"]

# (what, environment, arguments, the demo's LYRA_DEMO_TOUR, the runner's arguments)
CASES = [
    ("no arguments", {}, [], "1", TOUR),
    ("an output directory", {}, ["--out", "/tmp/o"], "1", TOUR + ["--out", "/tmp/o"]),
    ("every output option", {},
     ["--out=o", "--every", "10", "--stats", "--sound", "--writable", "w", "--writable=v", "--every=5"], "1",
     TOUR + ["--out=o", "--every", "10", "--stats", "--sound", "--writable", "w", "--writable=v", "--every=5"]),
    ("a display", {"DISPLAY": ":7"}, ["--stats"], "1", ["--window"] + TOUR + ["--stats"]),
    ("a frame count", {}, ["--frames", "100"], "0", ["--frames", "100"]),
    ("an output option and a frame count", {}, ["--out", "o", "--frames=5"], "0", ["--out", "o", "--frames=5"]),
    ("an input script", {}, ["--input", "samples/demo/input/login.txt"], "0",
     ["--input", "samples/demo/input/login.txt"]),
    ("another bundle", {}, ["--bundle", "b"], "0", ["--bundle", "b"]),
    ("an output option's value that looks like a choice", {}, ["--out", "--frames"], "1",
     TOUR + ["--out", "--frames"]),
    ("the tour asked for, with an output directory", {"LYRA_DEMO_TOUR": "1"}, ["--out", "d"], "1",
     TOUR + ["--out", "d"]),
    ("the tour asked for, with a frame count (the last one counts)", {"LYRA_DEMO_TOUR": "1"}, ["--frames", "50"],
     "1", TOUR + ["--frames", "50"]),
    ("the single scene asked for", {"LYRA_DEMO_TOUR": "0"}, [], "0", []),
    ("the single scene asked for, with output options", {"LYRA_DEMO_TOUR": "0"}, ["--stats"], "0", ["--stats"]),
]


def main():
    script = os.path.abspath(sys.argv[1])
    failures = []
    for what, extra, args, tour, expected in CASES:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "LYRA_DEMO_TOUR")}
        env.update(extra)
        # $0 is not the script, so sourcing it only defines its functions.
        shown = subprocess.run(
            ["bash", "-c", 'source "$1"; shift; demo_tour "$@"; runner_arguments "$@"', "run-arguments-test",
             script] + args,
            env=env, capture_output=True, text=True, timeout=60)
        if shown.returncode != 0:
            failures.append(f"{what}: status {shown.returncode}: {shown.stderr}")
            continue
        chosen, _, rest = shown.stdout.partition("\n")
        got = rest.split("\0")[:-1] if rest else []
        if chosen != tour or got != expected:
            failures.append(f"{what}: LYRA_DEMO_TOUR={chosen!r} and {got}, not {tour!r} and {expected}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
