#!/usr/bin/python3
"""The cost of quellix-render --report: wall and CPU (user+sys) time of a
render without a report, with FILE.json and with FILE.html, for the classic
method with every module on and for the adaptive restore preset.

The commands run interleaved, one of each per round, so that a change of
the machine's load touches all of them alike; the figures are medians over
the rounds. With --core N every command runs on that processor alone
(as taskset -c N does), where the report's CPU time shows as wall time.

  bench/report_cost.py --render build/cli/quellix-render [--render OTHER ...]
                       [--input FILE.wav] [--core N] [--rounds 10]

Each --render is a quellix-render with its quellix-report.so beside it, so
two builds of the module can be compared in the same minutes. Without
--input, 10 minutes of the benchmarks' test material (44.1 kHz 16-bit
stereo) are written by quellix_make_test_wave from the first render's build.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SETTINGS = {
    "classic": ["--noise-reduction", "--pop", "--filters", "--rumble", "--hum50"],
    "adaptive": ["--preset", "restore-50", "--method", "adaptive"],
}
REPORTS = {"none": None, "json": "report.json", "html": "report.html"}


def run_once(command, core):
    """Wall and user+sys seconds of one run."""
    def pin():
        if core is not None:
            os.sched_setaffinity(0, {core})
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=pin)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}\n{err}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", action="append", required=True, help="a quellix-render (repeatable)")
    parser.add_argument("--input", help="the WAVE file to render (default: 10 minutes of test material)")
    parser.add_argument("--core", type=int, help="run every command on this processor alone")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--methods", default="classic,adaptive")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quellix_report_cost_")
    source = args.input
    if not source:
        source = os.path.join(work, "source.wav")
        maker = os.path.join(os.path.dirname(os.path.abspath(args.render[0])), "..", "bench", "quellix_make_test_wave")
        subprocess.run([maker, "600", source], check=True)

    commands = []  # (render, method, report, argv)
    for render in args.render:
        for method in args.methods.split(","):
            for report, name in REPORTS.items():
                argv = [render, *SETTINGS[method], "--overwrite", "-o", os.path.join(work, "out.wav")]
                if name:
                    argv += ["--report", os.path.join(work, name)]
                commands.append((render, method, report, argv + [source]))

    load_before = os.getloadavg()[0]
    times = {key[:3]: [] for key in commands}
    for _ in range(args.rounds):
        for render, method, report, argv in commands:
            times[(render, method, report)].append(run_once(argv, args.core))
    load_after = os.getloadavg()[0]

    where = f"on processor {args.core} alone" if args.core is not None else "on every processor"
    print(f"{args.rounds} rounds {where}, load {load_before:.1f} before and {load_after:.1f} after")
    print(f"{'render':40} {'method':9} {'report':6} {'wall s':>7} {'cpu s':>7} {'+wall':>7} {'+cpu':>7}")
    for render, method, report, _ in commands:
        runs = times[(render, method, report)]
        wall = statistics.median(w for w, _ in runs)
        cpu = statistics.median(c for _, c in runs)
        base = times[(render, method, "none")]
        base_wall = statistics.median(w for w, _ in base)
        base_cpu = statistics.median(c for _, c in base)
        added = "" if report == "none" else f"{100 * (wall / base_wall - 1):+6.0f}% {100 * (cpu / base_cpu - 1):+6.0f}%"
        print(f"{render[-40:]:40} {method:9} {report:6} {wall:7.3f} {cpu:7.3f} {added}")


if __name__ == "__main__":
    main()
