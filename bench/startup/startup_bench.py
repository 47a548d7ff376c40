"""Start-up time and idle memory of the application beside a bare wxWidgets frame
(bench_bare_frame: the same toolkit showing a window and nothing else) and, when it is
installed, Debian's vorta.

Run by run.sh inside a private display, session bus and unlocked keyring; see there.
For each program and run: a fresh HOME/XDG tree, spawn, wait for the main window to be
mapped with its exact title (X events, see xwatch.py), wait for its drawing to settle,
then read the process's memory and CPU time, and end it.
"""

import argparse
import contextlib
import os
import platform
import signal
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

import standin_services  # noqa: E402
import xwatch  # noqa: E402

MERIDOX_TITLE = "MERIDOX 2.1.3"
VORTA_TITLE = "Vorta for Borg Backup"
BARE_TITLE = "Bare wxWidgets frame"
USER = "bench"
PASSWORD_LENGTH = 24
JOB_NAMES = ["Documents", "Photos", "Projects", "Mail archive", "Music"]
SHOW_TIMEOUT = 60.0
QUIET = 1.0          # no drawing for this long: the window's first content is complete
QUIET_TIMEOUT = 15.0
IDLE_AFTER_SHOWN = 3.0  # memory is read at least this long after the window was mapped


def fresh_profile(parent, name):
    root = tempfile.mkdtemp(prefix=name + ".", dir=parent)
    folders = {}
    for key in ("home", "config", "data", "cache", "runtime"):
        folders[key] = os.path.join(root, key)
        os.makedirs(folders[key])
    os.chmod(folders["runtime"], 0o700)
    env = dict(os.environ)
    env.update(HOME=folders["home"], XDG_CONFIG_HOME=folders["config"], XDG_DATA_HOME=folders["data"],
               XDG_CACHE_HOME=folders["cache"], XDG_RUNTIME_DIR=folders["runtime"])
    return root, folders, env


def make_repository(folder, index):
    """A folder worth backing up: a few files in a couple of sub-folders."""
    for sub in ("", "2024", "2025/notes"):
        path = os.path.join(folder, sub)
        os.makedirs(path, exist_ok=True)
        for n in range(5):
            with open(os.path.join(path, f"file-{index}-{n}.txt"), "w") as f:
                f.write(f"job {index} file {n}\n" * (50 * (n + 1)))


def write_meridox_preferences(folders, root):
    keys = []
    lines = [f"Username={USER}"]
    for index, name in enumerate(JOB_NAMES, start=1):
        repository = os.path.join(root, "data-" + name.replace(" ", "-").lower())
        make_repository(repository, index)
        keys.append(str(index))
        prefix = f"Job{index}."
        # Saved as the application saves a job made in its window, but not scheduled,
        # so that nothing runs while we measure.
        lines += [prefix + "Name=" + name, prefix + "Repository=" + repository, prefix + "Threads=2",
                  prefix + "RateLimit=0", prefix + "ShadowCopy=0", prefix + "IsScheduled=0",
                  prefix + f"ScheduleTime={3600 * (index + 1)}", prefix + "ScheduleDays=127",
                  prefix + "ScheduleInterval=86400", prefix + "MaxRetries=3", prefix + "CheckAfterBackup=0"]
    lines.insert(1, "Jobs=" + " ".join(keys))
    path = os.path.join(folders["config"], "meridox", "preferences")
    os.makedirs(os.path.dirname(path))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])  # kB
    return None


def proc_pss(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def proc_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def end_group(process):
    """Ends the program and whatever it started (its own process group)."""
    if process.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    else:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)


def measure(watcher, argv, env, title, log_path, picture=None):
    """One start: returns a dict of figures (seconds, kB) or raises with the program's output.
    With `picture`, the window is saved there as PNG after the figures are taken, so that
    one can see what was measured."""
    watcher.reset()
    with open(log_path, "wb") as log:
        start = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
    try:
        found = watcher.wait_shown(title, process.pid, SHOW_TIMEOUT, alive=lambda: process.poll() is None)
        if not found:
            with open(log_path, errors="replace") as f:
                output = f.read()[-3000:]
            state = "ended with code %s" % process.returncode if process.poll() is not None else "still running"
            raise RuntimeError(f"{argv[0]}: no window {title!r} ({state}); its output:\n{output}")
        window, shown = found
        settled = watcher.wait_quiet(window, QUIET, QUIET_TIMEOUT)
        watcher.pump(max(0.0, shown + IDLE_AFTER_SHOWN - time.monotonic()))
        if process.poll() is not None:
            raise RuntimeError(f"{argv[0]} ended with code {process.returncode} after showing its window")
        figures = dict(shown=shown - start,
                       painted=None if not window.paints else window.paints[0] - start,
                       settled=None if settled is None else settled - start,
                       rss=proc_status(process.pid, "VmRSS"), pss=proc_pss(process.pid),
                       cpu=proc_cpu_seconds(process.pid))
        if picture and shutil.which("import"):
            subprocess.run(["import", "-window", hex(window.xid), picture], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return figures
    finally:
        end_group(process)


def sign_in_count(service):
    return sum(1 for line in service.log().splitlines() if " GET /do_setup.php 200" in line)


def run_meridox(watcher, scratch, build, service, index, picture=None):
    root, folders, env = fresh_profile(scratch, f"meridox-{index}")
    write_meridox_preferences(folders, root)
    subprocess.run(["secret-tool", "store", "--label=tessellor: Login", "service", "tessellor", "account", "Login"],
                   input=service.bench_password.encode(), env=env, check=True)
    env.update(MERIDOX_SERVICE_URL=service.url, MERIDOX_CA_FILE=service.ca_file,
               MERIDOX_RESOURCE_DIR=os.path.join(build, "resources"))
    sign_ins = sign_in_count(service)
    try:
        figures = measure(watcher, [os.path.join(build, "meridox")], env, MERIDOX_TITLE,
                          os.path.join(scratch, f"meridox-{index}.log"), picture)
        # The figures are only worth having for the start a user sees: signed in first.
        if sign_in_count(service) == sign_ins:
            raise RuntimeError("meridox showed its window without signing in to the service")
        return figures
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run_vorta(watcher, scratch, index, picture=None):
    # A fresh home: vorta makes its settings database and shows its first-start window.
    root, _, env = fresh_profile(scratch, f"vorta-{index}")
    try:
        return measure(watcher, ["/usr/bin/vorta"], env, VORTA_TITLE, os.path.join(scratch, f"vorta-{index}.log"),
                       picture)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run_bare(watcher, scratch, build, index, picture=None):
    root, _, env = fresh_profile(scratch, f"bare-{index}")
    try:
        return measure(watcher, [os.path.join(build, "bench", "bench_bare_frame")], env, BARE_TITLE,
                       os.path.join(scratch, f"bare-{index}.log"), picture)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def ratio_line(results, programs):
    """meridox's median time to the mapped window against the bare frame's."""
    if "meridox" not in programs or "bare" not in programs:
        return ""
    warm = {name: [r["shown"] for r in results[name][1:] or results[name]] for name in ("meridox", "bare")}
    ratio = statistics.median(warm["meridox"]) / statistics.median(warm["bare"])
    return f"meridox / bare frame, window mapped (median of the next runs): {ratio:.2f}x"


def fmt_s(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    if len(values) == 1:
        return f"{values[0]:.3f}"
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def fmt_mib(values):
    values = [v / 1024 for v in values if v is not None]
    if not values:
        return "-"
    if len(values) == 1:
        return f"{values[0]:.1f}"
    return f"{statistics.median(values):.1f} ({min(values):.1f}-{max(values):.1f})"


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "?"


def table(results, programs):
    rows = [("program", "run", "window mapped s", "first paint s", "paint settled s", "CPU s", "VmRSS MiB",
             "PSS MiB")]
    for name in programs:
        cold, warm = results[name][:1], results[name][1:]
        for label, runs in (("first", cold), (f"next {len(warm)}: median (min-max)", warm)):
            if not runs:
                continue
            rows.append((name, label, fmt_s([r["shown"] for r in runs]), fmt_s([r["painted"] for r in runs]),
                         fmt_s([r["settled"] for r in runs]), fmt_s([r["cpu"] for r in runs]),
                         fmt_mib([r["rss"] for r in runs]), fmt_mib([r["pss"] for r in runs])))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = ["  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip() for row in rows]
    lines.insert(1, "  ".join("-" * w for w in widths))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build folder holding meridox and resources/")
    parser.add_argument("--runs", type=int, default=5, help="runs after the first, per program")
    parser.add_argument("--output", required=True, help="results file")
    parser.add_argument("--only", choices=["meridox", "bare", "vorta"], help="measure one program only")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    programs = [args.only] if args.only else ["meridox", "bare"] + (["vorta"] if os.path.exists("/usr/bin/vorta") else [])

    scratch = tempfile.mkdtemp(prefix="meridox-startbench.")
    watcher = xwatch.Watcher()
    results = {name: [] for name in programs}
    stem = os.path.splitext(os.path.abspath(args.output))[0]
    pictures = {name: f"{stem}-{name}.png" for name in programs}
    loads = [loadavg()]
    try:
        with contextlib.ExitStack() as stack:
            storage = os.path.join(scratch, "storage")
            os.makedirs(storage)
            password = os.urandom(PASSWORD_LENGTH).hex()
            certs = stack.enter_context(standin_services.certificates(os.path.join(scratch, "certs")))
            service = stack.enter_context(standin_services.account_service(
                [dict(user=USER, password=password, storage=storage, quota=10**10)], certs,
                os.path.join(scratch, "service")))
            service.bench_password = password
            # Taking turns, so that what the other developers run on this machine weighs
            # on both programs alike.
            for index in range(args.runs + 1):
                for name in programs:
                    picture = pictures[name] if index == args.runs else None
                    if name == "meridox":
                        figures = run_meridox(watcher, scratch, build, service, index, picture)
                    elif name == "bare":
                        figures = run_bare(watcher, scratch, build, index, picture)
                    else:
                        figures = run_vorta(watcher, scratch, index, picture)
                    results[name].append(figures)
                    print(f"  {name} run {index + 1}: mapped {figures['shown']:.3f} s, "
                          f"RSS {figures['rss'] / 1024:.1f} MiB, load {loadavg()}", flush=True)
                loads.append(loadavg())
    finally:
        watcher.close()
        shutil.rmtree(scratch, ignore_errors=True)

    vorta_version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "vorta"], capture_output=True,
                                   text=True).stdout.strip() or "not installed"
    text = "\n".join([
        f"Start-up benchmark, {time.strftime('%Y-%m-%d %H:%M:%S %Z')}",
        f"machine: {os.cpu_count()} CPUs ({cpu_model()}), {platform.system()} {platform.release()}",
        f"load average (1/5/15 min) at start, after each round: {' | '.join(loads)}",
        f"programs: {os.path.join(build, 'meridox')} with {len(JOB_NAMES)} jobs, signed in to the stand-in "
        f"service; {os.path.join(build, 'bench', 'bench_bare_frame')} (a wxFrame of 640x600, nothing else); "
        f"/usr/bin/vorta {vorta_version}, first-start window (fresh home)",
        "display: Xvfb 1280x1024x24, no window manager; private D-Bus session and gnome-keyring",
        "",
        table(results, programs),
        ratio_line(results, programs),
        "",
        "window mapped: process spawn to the MapNotify of its top-level window with the exact title "
        f"({MERIDOX_TITLE!r} / {BARE_TITLE!r} / {VORTA_TITLE!r}), read from X events",
        "first paint: to the first drawing into that window after the map (XDamage)",
        f"paint settled: to the last drawing before the window stayed unchanged for {QUIET:.0f} s",
        f"CPU s, VmRSS, PSS: the program's own process (not its children), read after the paint settled and at "
        f"least {IDLE_AFTER_SHOWN:.0f} s after the map; PSS shares each page among the processes that map it, "
        "so it also depends on what else runs the same libraries at the time",
        "first: the first start on a new display (the page cache is as the machine had it, not dropped: "
        "dropping it would slow the others working here). The first GTK program on a display also probes "
        "OpenGL (loads Mesa and LLVM) and leaves the answer on the root window (GDK_VISUALS) for the "
        "GTK programs after it, as on any desktop that has run one: meridox's first run pays for that, "
        "vorta (Qt) does not do it.",
        "next: the runs after it, each program taking turns with the other",
        "pictures of the last runs' windows: " + ", ".join(pictures[name] for name in programs),
    ])
    print(text)
    with open(args.output, "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
