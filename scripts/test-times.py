#!/usr/bin/env python3
"""Runs the tests of a build as CTest would and says what each one costs.

    scripts/test-times.py BUILD_DIR [-j N] [-L REGEX] [-LE REGEX] [-R REGEX]
                          [--tsv FILE] [--logs DIR] [--slowest N]

It asks CTest for the tests (their commands, environments, folders, time
limits and processor counts) and runs them itself, as many at once as their
processor counts fit into N (the longest first when an earlier --tsv of the
same tests gives their times, else those of the highest COST, as CTest on a
fresh build), so that it can take each test's CPU time from
the system: the user and system seconds of the test's process and of every
process below it. It prints the whole time, the slowest tests with their
wall and CPU seconds and the cores each kept busy on average (CPU / wall)
against the processors it declares, and the tests that keep more cores busy
than they declare (those make `ctest -j` start more work than the machine
has cores). --tsv writes every test's figures; --logs keeps each test's
output (a mode group's report says per mode what its runs, comparisons and
checks took). Pin it to cores as CI's machine would have them, e.g.
`taskset -c 0,1 scripts/test-times.py build -j 2`. Exits 1 when a test failed.
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time


def modify_environment(environment, modifications):
    """Applies CTest's ENVIRONMENT_MODIFICATION items (NAME=OPERATION:VALUE) of
    the kinds the tests use."""
    for item in modifications:
        name, _, rest = item.partition("=")
        operation, _, value = rest.partition(":")
        if operation != "path_list_prepend":
            sys.exit(f"test-times.py: environment modification {item} is not read here")
        current = environment.get(name, "")
        environment[name] = value + os.pathsep + current if current else value


def ctest_tests(build, args):
    command = ["ctest", "--test-dir", build, "--show-only=json-v1"]
    for flag, value in (("-L", args.L), ("-LE", args.LE), ("-R", args.R)):
        if value:
            command += [flag, value]
    listing = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    tests = []
    for test in listing["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        environment = dict(os.environ)
        for item in properties.get("ENVIRONMENT", []):
            name, _, value = item.partition("=")
            environment[name] = value
        modify_environment(environment, properties.get("ENVIRONMENT_MODIFICATION", []))
        tests.append({
            "name": test["name"],
            "command": test["command"],
            "cwd": properties.get("WORKING_DIRECTORY", build),
            "env": environment,
            "processors": int(properties.get("PROCESSORS", 1)),
            "timeout": float(properties.get("TIMEOUT", 1500)),
            "serial": bool(properties.get("RUN_SERIAL", False)),
            "cost": float(properties.get("COST", 0)),
            "depends": set(properties.get("DEPENDS", [])),
            "setup": set(properties.get("FIXTURES_SETUP", [])),
            "required": set(properties.get("FIXTURES_REQUIRED", [])),
        })
    # A test waits for the tests it depends on and for those that set up its
    # fixtures, as CTest orders them.
    for test in tests:
        test["after"] = test["depends"] | {other["name"] for other in tests
                                           if other["setup"] & test["required"] and other is not test}
    return tests


def earlier_times(tsv):
    times = {}
    if tsv and os.path.exists(tsv):
        with open(tsv) as f:
            for line in f.readlines()[1:]:
                fields = line.rstrip("\n").split("\t")
                times[fields[0]] = float(fields[1])
    return times


class Running:
    def __init__(self, test, log):
        self.test = test
        self.start = time.monotonic()
        self.process = subprocess.Popen(test["command"], cwd=test["cwd"], env=test["env"],
                                        stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)
        self.timed_out = False


def run(tests, jobs, logs):
    """Runs the tests at most `jobs` processors at a time; returns their figures."""
    waiting = list(tests)
    running = {}
    results = []
    busy = 0
    while waiting or running:
        started = True
        while started and waiting:
            started = False
            finished = {r["name"] for r in results}
            pending = {t["name"] for t in waiting} | {c.test["name"] for c, _, _ in running.values()}
            for test in waiting:
                if test["after"] & pending - finished:
                    continue
                need = min(test["processors"], jobs)
                if (test["serial"] and running) or busy + need > jobs:
                    if test["serial"]:
                        break
                    continue
                log = open(os.path.join(logs, test["name"] + ".log"), "w") if logs else subprocess.DEVNULL
                child = Running(test, log)
                running[child.process.pid] = (child, need, log)
                busy += need
                waiting.remove(test)
                started = True
                break
        pid, status, usage = os.wait4(-1, os.WNOHANG)
        if pid == 0:
            now = time.monotonic()
            for child, _, _ in running.values():
                if not child.timed_out and now - child.start > child.test["timeout"]:
                    child.timed_out = True
                    os.killpg(child.process.pid, signal.SIGKILL)
            time.sleep(0.05)
            continue
        if pid not in running:
            continue
        child, need, log = running.pop(pid)
        busy -= need
        if log is not subprocess.DEVNULL:
            log.close()
        wall = time.monotonic() - child.start
        cpu = usage.ru_utime + usage.ru_stime
        code = os.waitstatus_to_exitcode(status)
        results.append({"name": child.test["name"], "wall": wall, "cpu": cpu,
                        "processors": child.test["processors"],
                        "status": "timeout" if child.timed_out else code})
        print(f"{len(results):4d}/{len(tests)} {child.test['name']:<44} {wall:8.1f} s wall "
              f"{cpu:8.1f} s CPU  {'passed' if code == 0 else 'FAILED (' + str(code) + ')'}", flush=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("-L")
    parser.add_argument("-LE")
    parser.add_argument("-R")
    parser.add_argument("--tsv")
    parser.add_argument("--logs")
    parser.add_argument("--slowest", type=int, default=20)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tests = ctest_tests(build, args)
    known = earlier_times(args.tsv)
    tests.sort(key=lambda t: -known.get(t["name"], t["cost"]))
    if args.logs:
        os.makedirs(args.logs, exist_ok=True)
    start = time.monotonic()
    results = run(tests, max(1, args.j), args.logs)
    whole = time.monotonic() - start

    results.sort(key=lambda r: -r["wall"])
    cpu = sum(r["cpu"] for r in results)
    print(f"\n{len(results)} tests, -j {args.j}: {whole:.0f} s wall, {cpu:.0f} s CPU "
          f"({cpu / whole if whole else 0:.2f} cores busy on average)")
    print(f"\nthe {args.slowest} slowest:\n{'test':<44} {'wall s':>8} {'CPU s':>8} {'cores':>6} {'declared':>8}")
    for r in results[:args.slowest]:
        cores = r["cpu"] / r["wall"] if r["wall"] else 0
        print(f"{r['name']:<44} {r['wall']:8.1f} {r['cpu']:8.1f} {cores:6.2f} {r['processors']:8d}")
    over = [r for r in results if r["wall"] > 2 and r["cpu"] / r["wall"] > r["processors"] + 0.5]
    if over:
        print("\nkeep more cores busy than they declare (CPU / wall above PROCESSORS + 0.5):")
        for r in over:
            print(f"  {r['name']}: {r['cpu'] / r['wall']:.2f} against {r['processors']}")
    if args.tsv:
        with open(args.tsv, "w") as f:
            f.write("test\twall_s\tcpu_s\tprocessors\tstatus\n")
            for r in results:
                f.write(f"{r['name']}\t{r['wall']:.2f}\t{r['cpu']:.2f}\t{r['processors']}\t{r['status']}\n")
    failed = [r["name"] for r in results if r["status"] != 0]
    if failed:
        print("\nfailed: " + " ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
