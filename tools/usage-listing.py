#!/usr/bin/env python3
"""Prints the usage listing that `service` must print, for the rows that are built.

Usage: tools/usage-listing.py SERVICE_BINARY > tests/unit/cli/usage_listing.txt

The built rows are the names the binary lists now; their operations are taken from
tests/unit/cli/service_ops.txt (every service's full set), so the expected text shows each
built row complete. The tags and tab padding follow the dispatcher's listing rules.
"""
import os
import subprocess
import sys


def line(name, tags):
    n = len(name)
    tabs = "\t" if n > 15 else "\t\t" if n >= 8 else "\t\t\t"
    return f"\t{name}{tabs}{tags}\n"


def tags_of(ops):
    tags = ("[start] " if "S" in ops else "") + ("[stop] " if "T" in ops else "")
    if "R" in ops:
        tags += "[restart] (native) "
    elif "S" in ops and "T" in ops:
        tags += "[restart] (emulated) "
    return tags


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ops_file = os.path.join(here, "..", "tests", "unit", "cli", "service_ops.txt")
    rows = [l.split() for l in open(ops_file) if l.strip() and not l.startswith("#")]
    shown = subprocess.run([sys.argv[1]], capture_output=True, text=True).stdout
    built = {l.split()[0] for l in shown.splitlines() if l.startswith("\t")}
    rows = [(r[0], r[1] if len(r) > 1 else "") for r in rows if r[0] in built]
    out = ["service servicename start|stop|restart|main args... [-f]\n", "options:\n",
           "-f : force start of service, no matter if neccessary\n", "List of services:\n"]
    out += [line(n, tags_of(o)) for n, o in rows if "S" in o or "T" in o]
    out.append("\nList of main routines:\n")
    out += [line(n, "[main]") for n, o in rows if "M" in o]
    sys.stdout.write("".join(out))


main()
