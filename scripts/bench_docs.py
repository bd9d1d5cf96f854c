#!/usr/bin/env python3
"""Writes docs/benchmarks.md from the benchmarks' own output.

Runs each benchmark of build/bench/ (all of them, or those named) pinned to
one core, with several repetitions, reads Google Benchmark's JSON and writes
the medians and every counter (the ratios against the outside anchors) into
one section per benchmark, stamped with the date, the machine and its load.
The text above each table is the benchmark source's own opening comment, so
the page says what the code measures. Sections of benchmarks not run this
time are kept as they were, with their own stamp.

  scripts/bench_docs.py [--build build] [--core 6] [--repetitions 3] [bench ...]
"""
import argparse
import datetime
import json
import os
import platform
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN = "<!-- bench:{} -->"
END = "<!-- /bench:{} -->"

HEADER = """# Benchmark results

Written by `scripts/bench_docs.py` from the benchmarks' own JSON output; do
not edit by hand: run the script again (`scripts/bench_docs.py NAME` runs one
benchmark and keeps the other sections). A benchmark of `bench/` without a
section here has not been run by the script yet.

Each benchmark in `bench/` (Google Benchmark, built when `TARN_BUILD_BENCH`
is on, into `build/bench/`) measures our code beside an outside library or
tool doing the same work in the same run, pinned to one core, and reports
the median of several repetitions. The ratio between ours and the anchor is
what counts: the machines these runs use are shared with other builds and
loaded (each section gives the load average), so absolute times swing from
run to run while ratios measured side by side hold.
"""


def machine():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "{}, {} cores".format(model, os.cpu_count())


def load():
    try:
        return "{:.1f}".format(os.getloadavg()[0])
    except OSError:
        return "unknown"


def build_type(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "default"
    except OSError:
        pass
    return "unknown"


def opening_comment(name):
    """The leading // comment of bench/NAME.cpp as a paragraph."""
    lines = []
    try:
        with open(os.path.join(ROOT, "bench", name + ".cpp")) as f:
            for line in f:
                if not line.startswith("//"):
                    break
                lines.append(line[2:].strip())
    except OSError:
        return ""
    text = "\n".join(lines)
    return "\n\n".join(" ".join(p.split()) for p in text.split("\n\n") if p.strip())


def run(build, name, core, repetitions):
    binary = os.path.join(build, "bench", name)
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        cmd = ["taskset", "-c", str(core), binary, "--benchmark_repetitions={}".format(repetitions),
               "--benchmark_report_aggregates_only=true", "--benchmark_out_format=json",
               "--benchmark_out=" + path]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        with open(path) as f:
            return json.load(f)
    finally:
        os.unlink(path)


STANDARD = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
            "real_time", "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "family_index",
            "per_family_instance_index", "error_occurred", "error_message", "label"}


def number(v):
    if isinstance(v, float):
        if v == 0:
            return "0"
        if abs(v) >= 1000:
            return "{:.0f}".format(v)
        return "{:.3g}".format(v)
    return str(v)


def section(name, result, core, repetitions, build):
    rows = [b for b in result.get("benchmarks", []) if b.get("aggregate_name", "median") == "median"]
    stamp = "Run ending {} UTC on {}, load average {} as it ended, {} build, pinned to core {}, median of {} " \
            "repetitions.".format(datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M"), machine(), load(),
                                  build_type(build), core, repetitions)
    out = [BEGIN.format(name), "## `{}`".format(name), ""]
    comment = opening_comment(name)
    if comment:
        out += [comment, ""]
    out += [stamp, "", "| benchmark | median time | counters |", "|---|---|---|"]
    for b in rows:
        if b.get("error_occurred"):
            out.append("| {} | skipped | {} |".format(b["run_name"], b.get("error_message", "")))
            continue
        counters = ", ".join("{} {}".format(k, number(v)) for k, v in b.items()
                             if k not in STANDARD and isinstance(v, (int, float)))
        out.append("| {} | {} {} | {} |".format(b.get("run_name", b["name"]), number(b["real_time"]),
                                               b.get("time_unit", ""), counters))
    out += ["", END.format(name)]
    return "\n".join(out)


def kept_sections(path):
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return {}
    found = {}
    for m in re.finditer(r"<!-- bench:([\w.-]+) -->.*?<!-- /bench:\1 -->", text, re.S):
        found[m.group(1)] = m.group(0)
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--core", type=int, default=max(0, (os.cpu_count() or 1) - 2))
    ap.add_argument("--repetitions", type=int, default=3)
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "benchmarks.md"))
    ap.add_argument("bench", nargs="*")
    args = ap.parse_args()
    bench_dir = os.path.join(args.build, "bench")
    available = sorted(n for n in os.listdir(bench_dir)
                       if n.endswith("_bench") and os.access(os.path.join(bench_dir, n), os.X_OK))
    names = args.bench or available
    sections = kept_sections(args.out)
    for name in names:
        if name not in available:
            sys.exit("no benchmark {} in {}".format(name, bench_dir))
        print("running", name, file=sys.stderr)
        try:
            result = run(args.build, name, args.core, args.repetitions)
        except (subprocess.CalledProcessError, json.JSONDecodeError) as e:
            # A benchmark that fails keeps its old section and says so here.
            print("{} failed: {}".format(name, e), file=sys.stderr)
            continue
        sections[name] = section(name, result, args.core, args.repetitions, args.build)
    with open(args.out, "w") as f:
        f.write(HEADER)
        for name in sorted(sections):
            f.write("\n" + sections[name] + "\n")


if __name__ == "__main__":
    main()
