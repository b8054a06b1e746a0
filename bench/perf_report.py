#!/usr/bin/python3
"""Writes docs/PERFORMANCE.md (and its plots) from the benchmark results.

    perf_report.py machine RESULTS_DIR       record the machine, before the runs
    perf_report.py report RESULTS_DIR OUT_MD

RESULTS_DIR holds send_throughput.json (send_throughput_bench's pairs),
receive_pass.json (Google Benchmark JSON), soak.json (send_soak) and
machine.json. The text around
the figures comes from bench/PERFORMANCE.md.in; @NAME@ marks where a
generated block goes.
"""
import datetime
import glob
import json
import os
import platform
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def runs(results):
    """Successful iteration entries by run name, errors by run name."""
    ok, errors = {}, {}
    for b in results["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            errors[b["run_name"]] = b.get("error_message", "")
        else:
            ok.setdefault(b["run_name"], []).append(b)
    return ok, errors


def fmt(x, digits=0):
    return f"{x:,.{digits}f}"


def spread(values, digits=0):
    return f"{fmt(statistics.median(values), digits)} ({fmt(min(values), digits)}–{fmt(max(values), digits)})"


SETTING_TEXT = {
    "durable": "durable server (fsync, synchronous_commit, full_page_writes on)",
    "fast": "fast server (fsync, synchronous_commit, full_page_writes off)",
}


def has_steady_part(run):
    """Whether every worker began (last_start_s is -1 when one never did) and
    the run went on after the last began: a run that was done before then has
    no steady rate, its work having been shared out among fewer."""
    return 0 <= run["last_start_s"] < run["end_s"]


def complete_pairs(cell):
    """The cell's pairs that have both the send run and the anchor on the same
    schedule, each with a steady part, with those runs."""
    ps = [p for p in cell["pairs"] if "send" in p and "anchor_staggered" in p
          and has_steady_part(p["send"]) and has_steady_part(p["anchor_staggered"])]
    return ps, [p["send"] for p in ps], [p["anchor_staggered"] for p in ps]


def send_section(results, out_dir):
    """send_throughput_bench's pairs: one table of rates and one of costs per setting."""
    cells = results["cells"]
    lines = [f"{results['pairs']} pairs per cell, N = {results['messages_per_worker']} messages "
             "per worker; median (lowest–highest) of the runs; each ratio is the median "
             "(lowest–highest) of the pairs' own ratios.\n"]
    plot = {}
    for setting in ("durable", "fast"):
        mine = [c for c in cells if c["setting"] == setting and c["pairs"]]
        if not mine:
            continue
        # Each cell with its complete pairs, once for both tables.
        rows = [(c, *complete_pairs(c)) for c in sorted(mine, key=lambda c: c["workers"])]
        no_steady = [c for c, ps, _, _ in rows
                     if not ps and any("send" in p and "anchor_staggered" in p for p in c["pairs"])]
        rows = [r for r in rows if r[1]]
        lines.append(f"**{SETTING_TEXT[setting].capitalize()}**\n")
        lines.append("| Workers | N | Send path, steady msg/s | Anchor, same schedule, steady msg/s "
                     "| Steady, send / anchor | Send path, end to end msg/s | Anchor, same schedule, "
                     "end to end | End to end, send / anchor | Anchor, threads started together, msg/s |")
        lines.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for c, ps, send, anchor in rows:
            together = [p["anchor_together"] for p in ps if "anchor_together" in p]
            steady = [a["steady_rate"] for a in send]
            lines.append(
                f"| {c['workers']} | {fmt(c['messages'])} | {spread(steady)} | "
                f"{spread([a['steady_rate'] for a in anchor])} | "
                f"{spread([s['steady_rate'] / a['steady_rate'] for s, a in zip(send, anchor)], 2)} | "
                f"{spread([a['rate'] for a in send])} | {spread([a['rate'] for a in anchor])} | "
                f"{spread([s['rate'] / a['rate'] for s, a in zip(send, anchor)], 2)} | "
                f"{spread([a['rate'] for a in together]) if together else '–'} |")
            for path, runs_ in (("send", send), ("anchor", anchor)):
                v = [r["steady_rate"] for r in runs_]
                plot.setdefault((setting, path), []).append(
                    (c["workers"], statistics.median(v), min(v), max(v)))
        lines.append("")
        for c, ps, send, anchor in rows:
            left_out = len(c["pairs"]) - len(ps)
            if left_out:
                lines.append(f"{c['workers']} workers: {left_out} of {len(c['pairs'])} pairs left out, "
                             "where a run was done before its last worker began (no steady rate).\n")
        for c in no_steady:
            lines.append(f"{c['workers']} workers: no row: in each of the {len(c['pairs'])} pairs a run "
                         f"was done ({fmt(c['messages'])} messages) before its last worker began, "
                         "so no pair has a steady rate.\n")
        lines.append("| Workers | Start-up, send path, ms | Start-up, anchor, ms | Last worker started "
                     "at, send path, s | User CPU per message, send / anchor, µs | User + system "
                     "CPU per message, send / anchor, µs | Server commits per message, send / "
                     "anchor | WAL flushes per message, send / anchor |")
        lines.append("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for c, ps, send, anchor in rows:
            med = lambda runs_, k: fmt(statistics.median([r[k] for r in runs_]))
            # Runs written before the server's counters were recorded have none.
            med2 = lambda runs_, k: (f"{statistics.median([r[k] for r in runs_]):.2f}"
                                     if all(k in r for r in runs_) else "–")
            lines.append(
                f"| {c['workers']} | {spread([1e3 * r['startup_s'] for r in send], 1)} | "
                f"{spread([1e3 * r['startup_s'] for r in anchor], 1)} | "
                f"{spread([r['last_start_s'] for r in send], 2)} | "
                f"{med(send, 'user_us_per_msg')} / {med(anchor, 'user_us_per_msg')} | "
                f"{med(send, 'cpu_us_per_msg')} / {med(anchor, 'cpu_us_per_msg')} | "
                f"{med2(send, 'commits_per_msg')} / {med2(anchor, 'commits_per_msg')} | "
                f"{med2(send, 'wal_syncs_per_msg')} / {med2(anchor, 'wal_syncs_per_msg')} |")
        lines.append("")
    picture = send_plot(plot, out_dir)
    if picture:
        lines.append(f"![Steady messages per second against workers]({picture})")
    return "\n".join(lines)


def new_figure(height):
    """A figure and its axes, or None when matplotlib is not installed."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    return plt.subplots(figsize=(7, height), dpi=110)


def save_figure(fig, out_dir, name):
    fig.tight_layout()
    fig.savefig(os.path.join(out_dir, name))
    return name


def send_plot(plot, out_dir):
    figure = new_figure(4.2)
    if figure is None:
        return None
    fig, ax = figure
    style = {"send": "-", "anchor": "--"}
    color = {"durable": "tab:blue", "fast": "tab:orange"}
    for (engine, path), pts in sorted(plot.items()):
        pts.sort()
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        err = [[p[1] - p[2] for p in pts], [p[3] - p[1] for p in pts]]
        label = f"{engine} server, {'send path' if path == 'send' else 'plain ODBC anchor'}"
        ax.errorbar(xs, ys, yerr=err, fmt="o" + style[path], color=color[engine],
                    capsize=3, label=label)
    ax.set_xscale("log", base=2)
    ax.set_xticks([1, 2, 4, 8])
    ax.set_xticklabels(["1", "2", "4", "8"])
    ax.set_xlabel("workers (threads, each with its own two connections)")
    ax.set_ylabel("steady messages per second\n(median, bars: lowest–highest)")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    ax.legend()
    return save_figure(fig, out_dir, "performance_send.png")


def receive_section(results):
    ok, errors = runs(results)
    by = {}
    for name, entries in ok.items():
        parts = name.split("/")
        key = parts[0] if parts[1].startswith("iterations") else f"{parts[0]}/{parts[1]}"
        by[key] = entries[0]

    def cell(e):
        return f"{fmt(e['median_ms'], 1)} ({fmt(e['min_ms'], 1)}–{fmt(e['max_ms'], 1)})" if e else "–"
    rows = [
        ("One 50-row pass of the real worker", "BM_ReceivePass/{}"),
        ("The same pass with no configuration object (nothing saved)", "BM_ReceivePass/{}_unsaved"),
        ("Poll statement + 50 doUp calls alone", "BM_RawPassStatements/{}"),
        ("50 routings (RouteUplink) alone", "BM_FiftyRoutings/{}"),
    ]
    lines = ["| Measured | PostgreSQL, ms | SQLite, ms |", "|---|---:|---:|"]
    for label, key in rows:
        lines.append(f"| {label} | {cell(by.get(key.format('postgres')))} | "
                     f"{cell(by.get(key.format('sqlite')))} |")
    saves = by.get("BM_FiftySaves")
    if saves:
        lines.append(f"| 50 saves of MORV.ini alone (no database) | {cell(saves)} | {cell(saves)} |")
    samples = sorted({int(e["samples"]) for e in by.values()})
    lines.append(f"\nMedian (lowest–highest) of {'/'.join(map(str, samples))} passes each, "
                 "wall time.\n")
    for engine in ("postgres", "sqlite"):
        p = by.get(f"BM_ReceivePass/{engine}")
        u = by.get(f"BM_ReceivePass/{engine}_unsaved")
        raw = by.get(f"BM_RawPassStatements/{engine}")
        route = by.get(f"BM_FiftyRoutings/{engine}")
        if not (p and u and raw and route and saves):
            continue
        in_place = p["median_ms"] - u["median_ms"]
        lines.append(
            f"- {engine}: the 50 saves cost {fmt(in_place, 1)} ms inside the pass (pass minus "
            f"unsaved pass, medians), {100 * in_place / p['median_ms']:.0f}% of it, against "
            f"{fmt(saves['median_ms'], 1)} ms alone; routing alone is "
            f"{100 * route['median_ms'] / p['median_ms']:.0f}% of the pass, the poll and doUp "
            f"{100 * raw['median_ms'] / p['median_ms']:.0f}%; the unsaved pass "
            f"({fmt(u['median_ms'], 1)} ms) against routing + statements alone "
            f"({fmt(route['median_ms'] + raw['median_ms'], 1)} ms). "
            f"Rows refused by doUp in the timed passes: {int(p.get('failed_rows', 0))}.")
    for name, msg in sorted(errors.items()):
        lines.append(f"\nNot measured: `{name}`: {msg}")
    return "\n".join(lines)


def soak_section(soak, out_dir):
    samples = soak["samples"]
    n = soak["messages"]
    lines = [f"{soak['engine']}, {soak['workers']} workers, {fmt(n)} messages in "
             f"{soak['seconds']:.1f} s ({fmt(soak['msgs_per_s'])} msg/s, one run); "
             f"{len(samples)} samples of `/proc/self/status` about every 200 ms.\n",
             "| Point | Messages sent | VmRSS (MiB) | VmHWM (MiB) |", "|---|---:|---:|---:|"]
    lines.append(f"| before the workers (databases seeded, host kit not yet built) | 0 | "
                 f"{soak['rss_before_kb'] / 1024:.1f} | – |")

    def at(fraction):
        target = fraction * n
        return min(samples, key=lambda s: abs(s[1] - target))
    for label, fraction in (("about 10% sent", 0.1), ("about 50% sent", 0.5), ("about 90% sent", 0.9)):
        s = at(fraction)
        lines.append(f"| {label} | {fmt(s[1])} | {s[2] / 1024:.1f} | {s[3] / 1024:.1f} |")
    lines.append(f"| after the workers were freed | {fmt(soak['archived'])} | "
                 f"{soak['rss_after_kb'] / 1024:.1f} | {soak['hwm_after_kb'] / 1024:.1f} |")
    steady = [s[2] for s in samples if s[1] >= 0.1 * n]
    if steady:
        lines.append(f"\nFrom 10% sent to the end VmRSS stayed between {min(steady) / 1024:.1f} and "
                     f"{max(steady) / 1024:.1f} MiB (median {statistics.median(steady) / 1024:.1f} MiB).")
    picture = soak_plot(soak, out_dir)
    if picture:
        lines.append(f"\n![Resident memory during the long send]({picture})")
    return "\n".join(lines)


def soak_plot(soak, out_dir):
    figure = new_figure(3.2)
    if figure is None:
        return None
    fig, ax = figure
    s = soak["samples"]
    ax.plot([x[1] for x in s], [x[2] / 1024 for x in s], label="VmRSS")
    ax.plot([x[1] for x in s], [x[3] / 1024 for x in s], "--", label="VmHWM")
    ax.set_xlabel("messages sent")
    ax.set_ylabel("MiB")
    ax.set_ylim(0, 1.3 * max(x[3] for x in s) / 1024)
    ax.grid(True, alpha=0.3)
    ax.legend(loc="lower right")
    return save_figure(fig, out_dir, "performance_memory.png")


MICRO_FILES = ("shaping", "routing", "common")
ROUTING_CASES = {"password": "task code with a password", "glued_dummy": "glued literal dummy code",
                 "pattern": "identity number by the pattern list", "hall": "message inside the business hall"}
LOST_CASES = {"lost_session": "a lost PostgreSQL session (matches)",
              "missing_table": "a missing table (matches nothing)",
              "long_message": "a 2,000-byte message (matches nothing)"}


def micro_label(name):
    parts = name.split("/")
    if parts[0] == "BM_PrepareMessage":
        kind = "long message" if parts[1] == "long" else "ordinary message"
        return f"`PrepareMessage`, {kind} of {parts[2]} Chinese characters, page numbers, advertisement"
    if parts[0] == "BM_RouteUplink":
        engine, _, case = parts[1].partition("_")
        return f"`RouteUplink` on {'PostgreSQL' if engine == 'postgres' else 'SQLite'}: {ROUTING_CASES.get(case, case)}"
    if parts[0] == "BM_EncryptPassword":
        return f"`EncryptPassword`, {parts[1].split(':')[1]} digits"
    if parts[0] == "BM_IsConnectionLost":
        return f"`IsConnectionLost`: {LOST_CASES.get(parts[1], parts[1])}"
    return name


def micro_section(results_dir):
    lines = ["| What | Time per call, µs | Runs |", "|---|---:|---:|"]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    found = False
    for file in MICRO_FILES:
        p = os.path.join(results_dir, f"{file}.json")
        if not os.path.exists(p):
            continue
        ok, errors = runs(load(p))
        for name, entries in ok.items():
            found = True
            times = [e["real_time"] * scale[e["time_unit"]] for e in entries]
            digits = 2 if statistics.median(times) < 10 else 1
            shown = spread(times, digits) if len(times) > 1 else fmt(times[0], digits)
            lines.append(f"| {micro_label(name)} | {shown} | {len(times)} |")
        for name, msg in sorted(errors.items()):
            lines.append(f"| {micro_label(name)} | not measured: {msg} | – |")
    return "\n".join(lines) if found else "(not run)"


def command_output(args):
    try:
        return subprocess.run(args, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return ""


def package_version(name):
    versions = command_output(["dpkg-query", "-W", "-f=${Version}\n", name]).splitlines()
    return versions[0] if versions else "not installed"


def record_machine(results):
    cpu = "unknown"
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo", encoding="utf-8") as f:
        mem_kb = int(f.readline().split()[1])
    with open("/proc/loadavg", encoding="utf-8") as f:
        load = " ".join(f.read().split()[:3])
    servers = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"))
    machine = {
        "Date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "CPU": f"{cpu}, {os.cpu_count()} logical CPUs",
        "Memory": f"{mem_kb / 1024 / 1024:.1f} GiB",
        "Kernel": platform.release(),
        "Load average (1, 5, 15 min) before the runs": load,
        "PostgreSQL server": command_output([servers[-1], "--version"]) if servers else "none",
        "Packages": ", ".join(f"{p} {package_version(p)}" for p in (
            "unixodbc", "odbc-postgresql", "libsqliteodbc", "libsqlite3-0", "g++",
            "libbenchmark1debian")),
    }
    with open(os.path.join(results, "machine.json"), "w", encoding="utf-8") as f:
        json.dump(machine, f, indent=1, ensure_ascii=False)


def machine_section(m):
    return "\n".join(f"- {k}: {v}" for k, v in m.items())


def main():
    if sys.argv[1] == "machine":
        record_machine(sys.argv[2])
        return
    results, out_md = sys.argv[2], sys.argv[3]
    out_dir = os.path.dirname(os.path.abspath(out_md))
    blocks = {}
    p = os.path.join(results, "machine.json")
    blocks["MACHINE"] = machine_section(load(p)) if os.path.exists(p) else "(not recorded)"
    p = os.path.join(results, "send_throughput.json")
    blocks["SEND"] = send_section(load(p), out_dir) if os.path.exists(p) else "(not run)"
    p = os.path.join(results, "receive_pass.json")
    blocks["RECEIVE"] = receive_section(load(p)) if os.path.exists(p) else "(not run)"
    blocks["MICRO"] = micro_section(results)
    p = os.path.join(results, "soak.json")
    blocks["MEMORY"] = soak_section(load(p), out_dir) if os.path.exists(p) else "(not run)"
    with open(os.path.join(HERE, "PERFORMANCE.md.in"), encoding="utf-8") as f:
        text = f.read()
    for key, value in blocks.items():
        text = text.replace(f"@{key}@", value)
    with open(out_md, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
