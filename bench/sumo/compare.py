#!/usr/bin/env python3
"""Our traffic beside SUMO's on the same street grid, with the same number of vehicles for the
same simulated time; prints both rates (vehicle updates per second of wall time, one core) and
their ratio.

    bench/sumo/compare.py build/release/bench/traffic_bench [--seconds 120] [--vehicles 500]

The grid's roads come from traffic_bench --export-sumo (plain nodes and edges), SUMO's own
netconvert turns them into a network, and each SUMO vehicle gets a long random route (never
straight back, as ours never turn back) so that all of them drive for the whole run. SUMO
runs at its default step of 1 s and again at our fixed step of 0.02 s.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def routes(net_file, vehicles, edges_per_route, seed):
    """Random walks over the network's edges, no U-turns."""
    tree = ET.parse(net_file)
    out_of, ends = {}, {}
    for e in tree.getroot().iter("edge"):
        if e.get("function") == "internal":
            continue
        ends[e.get("id")] = (e.get("from"), e.get("to"))
        out_of.setdefault(e.get("from"), []).append(e.get("id"))
    rng = random.Random(seed)
    ids = sorted(ends)
    lines = ['<routes>', '  <vType id="car" length="4.5" minGap="2" accel="1.5" decel="2"/>']
    for v in range(vehicles):
        edge = ids[v % len(ids)]
        walk = [edge]
        while len(walk) < edges_per_route:
            frm, to = ends[walk[-1]]
            choices = [e for e in out_of.get(to, []) if ends[e][1] != frm]
            if not choices:
                break
            walk.append(rng.choice(choices))
        lines.append(f'  <vehicle id="v{v}" type="car" depart="0" departPos="random_free" '
                     f'departSpeed="0"><route edges="{" ".join(walk)}"/></vehicle>')
    lines.append('</routes>')
    return "\n".join(lines) + "\n"


def sumo_rate(net, rou, seconds, step):
    r = run(["sumo", "-n", net, "-r", rou, "--begin", "0", "--end", str(seconds),
             "--step-length", str(step), "--no-step-log", "true", "--time-to-teleport", "-1",
             "--duration-log.statistics", "true", "--no-warnings", "true"])
    text = r.stdout + r.stderr
    ups = re.search(r"UPS:\s*([\d.]+)", text)
    running = re.search(r"Running:\s*(\d+)", text)
    inserted = re.search(r"Inserted:\s*(\d+)", text)
    if not ups:
        sys.exit("compare.py: SUMO printed no UPS figure:\n" + text)
    return float(ups.group(1)), int(inserted.group(1)) if inserted else -1, \
        int(running.group(1)) if running else -1


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("bench", help="the traffic_bench program")
    p.add_argument("--seconds", type=float, default=120, help="simulated time (default 120)")
    p.add_argument("--vehicles", type=int, default=500)
    a = p.parse_args()
    for tool in ("sumo", "netconvert"):
        if not shutil.which(tool):
            sys.exit(f"compare.py: {tool} is not installed (scripts/bootstrap --bench installs it)")
    if a.vehicles != 500:
        sys.exit("compare.py: traffic_bench drives 500 vehicles; --vehicles must be 500")
    work = tempfile.mkdtemp(prefix="citywide-sumo-")
    try:
        run([a.bench, "--export-sumo", work])
        net = os.path.join(work, "grid.net.xml")
        run(["netconvert", "--node-files", os.path.join(work, "grid.nod.xml"),
             "--edge-files", os.path.join(work, "grid.edg.xml"), "--no-turnarounds", "true",
             "-o", net])
        rou = os.path.join(work, "grid.rou.xml")
        with open(rou, "w") as f:
            f.write(routes(net, a.vehicles, 200, 1))
        ours = run([a.bench, "--drive-grid", str(a.seconds)]).stdout.split()
        our_rate = float(ours[2])
        print(f"grid 10 x 10, {a.vehicles} vehicles, {a.seconds:g} s simulated")
        print(f"  citywide  step 0.02 s: {our_rate:12,.0f} vehicle updates/s")
        for step in (1.0, 0.02):
            ups, inserted, running = sumo_rate(net, rou, a.seconds, step)
            print(f"  SUMO      step {step:g} s: {ups:12,.0f} vehicle updates/s "
                  f"({inserted} inserted, {running} running at the end)   ratio {our_rate / ups:.1f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
