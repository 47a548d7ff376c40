"""Whole-application benchmarks of engine output and idleness; run by run.sh inside a
private display, session bus and unlocked keyring (see there).

1. One million engine lines through the running application, its log view showing,
   beside the same engine writing to /dev/null: the engine's own time from first to
   last write, lines a second, the longest event-loop stall (the application's stall
   switch, MERIDOX_BENCH_STALL_LOG) and the peak RSS (VmHWM) of the run.
2. A 100 MiB line without an end: peak RSS and the longest stall while it arrives.
3. Idle in the tray (hidden window, five jobs scheduled hours ahead): CPU time and
   wake-ups (context switches of all threads) a second over the given time.
"""

import argparse
import contextlib
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

import app_session as s  # noqa: E402
import standin_services  # noqa: E402

TITLE = "MERIDOX 2.1.3"
USER, PASSWORD = "bench", "bench output pw"


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    """Voluntary and involuntary context switches of each thread, by thread id."""
    counts = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        with contextlib.suppress(OSError), open(status) as f:
            counts[status] = sum(int(line.split()[1]) for line in f
                                 if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
    return counts


def switches_between(before, after):
    """Switches from one snapshot to the next; a thread that came meanwhile counts whole
    (one that went meanwhile is missed)."""
    return sum(count - before.get(task, 0) for task, count in after.items())


def wait_calm(pid, timeout=120.0):
    """Until the application has used less than 20 ms of CPU in half a second."""
    deadline = time.monotonic() + timeout
    last = cpu_seconds(pid)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = cpu_seconds(pid)
        if now - last < 0.02:
            return
        last = now
    raise RuntimeError("the application did not calm down")


def read_report(path, timeout=float(os.environ.get("BENCH_REPORT_TIMEOUT", "600"))):
    standin_services.wait_for(lambda: os.path.exists(path) and open(path).read().strip(), timeout,
                              "the engine's report")
    start, end = map(float, open(path).read().split())
    return start, end


def longest_stall(stall_log, start, end):
    """The longest stall of the seconds that overlap [start, end] (each line closes a second)."""
    worst = 0.0
    with open(stall_log) as f:
        for line in f:
            at, gap = map(float, line.split())
            if start <= at <= end + 1.0:
                worst = max(worst, gap)
    return worst


class Bench:
    def __init__(self, build, scratch, service):
        self.build, self.scratch, self.service = build, scratch, service

    def profile(self, jobs, extra=None):
        profile = s.AppProfile()
        shutil.copy(os.path.join(self.build, "bench", "bench_flood_engine"),
                    os.path.join(profile.resources, s.ENGINE_NAME))
        values = {"Jobs": " ".join(str(i + 1) for i in range(len(jobs)))}
        for index, job in enumerate(jobs, start=1):
            repository = os.path.join(profile.root, f"repository-{index}")
            os.makedirs(repository)
            # An empty folder is not backed up.
            with open(os.path.join(repository, "notes.txt"), "w") as f:
                f.write("something to back up\n")
            settings = dict(Name=f"Job {index}", Repository=repository, IsScheduled="0", CheckAfterBackup="0")
            settings.update(job)
            for key, value in settings.items():
                values[f"Job{index}.{key}"] = value
        values.update(extra or {})
        profile.write_preferences(values)
        profile.store_sign_in(self.service, USER, PASSWORD)
        return profile

    def engine_to_null(self, env):
        report = os.path.join(self.scratch, "null.report")
        with contextlib.suppress(FileNotFoundError):
            os.remove(report)
        subprocess.run([os.path.join(self.build, "bench", "bench_flood_engine"), "backup"], env=dict(env, FLOOD_REPORT=report),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        start, end = read_report(report)
        return end - start

    def engine_to_cat(self, env):
        """The same engine into a pipe that `cat` empties to /dev/null: what a pipe alone costs."""
        report = os.path.join(self.scratch, "cat.report")
        with contextlib.suppress(FileNotFoundError):
            os.remove(report)
        with subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL) as cat:
            subprocess.run([os.path.join(self.build, "bench", "bench_flood_engine"), "backup"],
                           env=dict(env, FLOOD_REPORT=report), stdout=cat.stdin, stderr=subprocess.DEVNULL,
                           check=True)
            cat.stdin.close()
        start, end = read_report(report)
        return end - start

    def through_the_application(self, flood_env):
        """Starts the application, presses the job's Start, shows the log view, and
        returns (engine seconds, longest stall ms, VmHWM kB)."""
        profile = self.profile([{}])
        try:
            report = os.path.join(profile.root, "engine.report")
            stall_log = os.path.join(profile.root, "stalls.log")
            process, app = profile.start_application(
                extra_env=dict(flood_env, FLOOD_REPORT=report, MERIDOX_BENCH_STALL_LOG=stall_log))
            frame = s.top_level(app, "frame", TITLE)
            s.wait_for(lambda: s.is_showing(frame), what="main window shown")
            # The log view is shown once before, so that the stall of its first showing
            # is not taken for one of the output.
            s.press_keys(process.pid, TITLE, "ctrl+Next")
            s.find_one(frame, role="push button", name="Copy to clipboard", showing=True)
            s.press_keys(process.pid, TITLE, "ctrl+Prior")
            start_button = s.find_one(frame, role="push button", name="Start", showing=True)
            s.click(start_button)
            s.press_keys(process.pid, TITLE, "ctrl+Next")
            try:
                start, end = read_report(report)
            except AssertionError:
                s.screenshot(os.path.join(self.scratch, "..", "meridox-outbench-stuck.png"))
                raise RuntimeError("the engine did not finish; the application said:\n" + profile.output(process)[-2000:])
            wait_calm(process.pid)
            peak = proc_status(process.pid, "VmHWM")
            if process.poll() is not None:
                raise RuntimeError("the application ended:\n" + profile.output(process)[-2000:])
            return end - start, longest_stall(stall_log, start, end), peak
        finally:
            profile.close()

    def idle_in_tray(self, seconds):
        # Twelve hours from now, every day: the next runs lie hours ahead.
        hour = (time.localtime().tm_hour + 12) % 24
        jobs = [dict(IsScheduled="1", ScheduleTime=str(hour * 3600 + i * 60), ScheduleDays="127",
                     ScheduleInterval="86400") for i in range(5)]
        profile = self.profile(jobs, {"HideOnStart": "1"})
        try:
            process = profile.start()
            socket = os.path.join(profile.runtime, "meridox", "instance.sock")
            standin_services.wait_for(lambda: os.path.exists(socket), 30, "the running application")
            wait_calm(process.pid)
            time.sleep(2)
            cpu0, switches0, t0 = cpu_seconds(process.pid), context_switches(process.pid), time.monotonic()
            time.sleep(seconds)
            cpu1, switches1, t1 = cpu_seconds(process.pid), context_switches(process.pid), time.monotonic()
            if process.poll() is not None:
                raise RuntimeError("the application ended:\n" + profile.output(process)[-2000:])
            return (cpu1 - cpu0) / (t1 - t0) * 100, switches_between(switches0, switches1) / (t1 - t0), t1 - t0
        finally:
            profile.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--line-mib", type=int, default=100)
    parser.add_argument("--idle-seconds", type=float, default=300)
    parser.add_argument("--runs", type=int, default=2, help="runs of the one-million-line benchmark")
    parser.add_argument("--skip", action="append", default=[], choices=["lines", "endless", "idle"])
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["MERIDOX_BUILD_DIR"] = build
    s.APP = os.path.join(build, "meridox")

    out = []

    def say(text):
        print(text, flush=True)
        out.append(text)

    say(f"Whole-application output benchmark, {time.strftime('%Y-%m-%d %H:%M:%S %Z')}, "
        f"{os.cpu_count()} CPUs, load {open('/proc/loadavg').read().split()[:3]}")
    with contextlib.ExitStack() as stack:
        scratch = stack.enter_context(standin_services.temporary_folder("meridox-outbench."))
        storage = os.path.join(scratch, "storage")
        os.makedirs(storage)
        service = stack.enter_context(standin_services.account_service(
            [dict(user=USER, password=PASSWORD, storage=storage, quota=10**10)]))
        bench = Bench(build, scratch, service)
        if "lines" not in args.skip:
            flood = dict(FLOOD_MODE="lines", FLOOD_LINES=str(args.lines))
            for run in range(args.runs):
                null = bench.engine_to_null(dict(os.environ, **flood))
                cat = bench.engine_to_cat(dict(os.environ, **flood))
                app, stall, peak = bench.through_the_application(flood)
                say(f"{args.lines} lines, run {run + 1}: engine to /dev/null {null:.2f} s "
                    f"({args.lines / null:,.0f} lines/s); into cat {cat:.2f} s = {cat / null:.2f}x; "
                    f"through the application {app:.2f} s ({args.lines / app:,.0f} lines/s) = {app / null:.2f}x; "
                    f"longest event-loop stall {stall:.0f} ms; peak RSS {peak / 1024:.1f} MiB")
        if "endless" not in args.skip:
            flood = dict(FLOOD_MODE="endless-line", FLOOD_BYTES=str(args.line_mib << 20))
            app, stall, peak = bench.through_the_application(flood)
            say(f"a {args.line_mib} MiB line without an end: engine {app:.2f} s; longest event-loop stall "
                f"{stall:.0f} ms; peak RSS {peak / 1024:.1f} MiB")
        if "idle" not in args.skip:
            cpu, wakeups, seconds = bench.idle_in_tray(args.idle_seconds)
            say(f"idle in the tray, five jobs hours ahead, {seconds:.0f} s: CPU {cpu:.3f} %, "
                f"{wakeups:.2f} wake-ups (context switches) a second")
    say("engine: bench_flood_engine, one write(2) per line as the engine's logger does; its time runs from "
        "the first to the return of the last write. Stall: the longest gap of a 5 ms heartbeat on the GUI "
        "thread's loop in the seconds the engine ran (MERIDOX_BENCH_STALL_LOG). Peak RSS: VmHWM of the "
        "application after the run.")
    return out


if __name__ == "__main__":
    main()
