#!/usr/bin/env python3
"""Runs a command while sampling block devices' statistics, then shows what each device did over time.

    disk-timeline.py [--names a,b,...] [--slices N] DEVICE... -- COMMAND...

Every 20 ms the sectors read and written of each device (/sys/block/NAME/stat) are sampled; afterwards
the run is cut into N equal slices (default 10) and each device's read and write speed in every slice is
printed in MB/s, with the time of each device's first and last transfer. A disk that works only at the
end of the run, or one after the other, shows at once.
"""
import os
import subprocess
import sys
import time

SECTOR = 512


def sample(devices):
    values = []
    for device in devices:
        with open("/sys/block/%s/stat" % device) as stat:
            fields = stat.read().split()
        values.append((int(fields[2]) * SECTOR, int(fields[6]) * SECTOR))
    return values


def main(argv):
    names = None
    slices = 10
    args = argv[1:]
    while args and args[0].startswith("--") and args[0] != "--":
        if args[0] == "--names":
            names = args[1].split(",")
        elif args[0] == "--slices":
            slices = int(args[1])
        else:
            sys.exit(__doc__)
        args = args[2:]
    if "--" not in args:
        sys.exit(__doc__)
    split = args.index("--")
    devices = [os.path.basename(d) for d in args[:split]]
    command = args[split + 1:]
    names = names or devices

    samples = []
    start = time.monotonic()
    child = subprocess.Popen(command)
    while child.poll() is None:
        samples.append((time.monotonic() - start, sample(devices)))
        time.sleep(0.02)
    samples.append((time.monotonic() - start, sample(devices)))
    total = samples[-1][0]

    first = [None] * len(devices)
    last = [None] * len(devices)
    for (t0, a), (t1, b) in zip(samples, samples[1:]):
        for k in range(len(devices)):
            if b[k] != a[k]:
                first[k] = t0 if first[k] is None else first[k]
                last[k] = t1

    def at(t):
        # The sample taken last at or before t.
        chosen = samples[0][1]
        for when, values in samples:
            if when > t:
                break
            chosen = values
        return chosen

    print("run %.2f s; per slice of %.2f s, MB/s read/written" % (total, total / slices))
    print("  %8s " % "t (s)" + "".join("%14s" % n for n in names))
    for s in range(slices):
        t0, t1 = total * s / slices, total * (s + 1) / slices
        a, b = at(t0), at(t1)
        cells = []
        for k in range(len(devices)):
            read = (b[k][0] - a[k][0]) / (t1 - t0) / 1e6
            written = (b[k][1] - a[k][1]) / (t1 - t0) / 1e6
            cells.append("%14s" % ("%.0f/%.0f" % (read, written)))
        print("  %8.2f " % t0 + "".join(cells))
    end = samples[-1][1]
    begin = samples[0][1]
    print("  %8s " % "MB" + "".join("%14s" % ("%.0f/%.0f" % ((end[k][0] - begin[k][0]) / 1e6,
                                                           (end[k][1] - begin[k][1]) / 1e6))
                                     for k in range(len(devices))))
    print("  %8s " % "busy (s)" + "".join("%14s" % ("-" if first[k] is None else
                                                     "%.2f-%.2f" % (first[k], last[k]))
                                           for k in range(len(devices))))
    return child.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
