#!/usr/bin/env python3
"""Runs one fuzz target for a while from a copy of its committed corpus, so
that the inputs it finds do not land in the source tree.  A finding (a crash,
a sanitizer report, a property that does not hold, an input that runs longer
than the timeout) fails the run; its input is kept in the current directory
as crash-*, leak-*, timeout-* or oom-*, to be replayed with
`TARGET FILE`.

    run_fuzz.py TARGET CORPUS_DIR [--seconds 60] [-- more libFuzzer options]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("target")
    ap.add_argument("corpus")
    ap.add_argument("--seconds", type=int, default=60)
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    args = ap.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    if not os.path.exists(args.target):
        print(f"no fuzz target {args.target}: was the host build's fuzz_targets built?")
        return 1
    work = tempfile.mkdtemp(prefix="fuzz-corpus-")
    try:
        corpus = os.path.join(work, "corpus")
        shutil.copytree(args.corpus, corpus)
        seeds = len(os.listdir(corpus))
        name = os.path.basename(args.target)
        cmd = [args.target, f"-max_total_time={args.seconds}", "-rss_limit_mb=2048",
               "-timeout=25", "-print_final_stats=1",
               f"-artifact_prefix={os.getcwd()}/{name}-"] + extra + [corpus]
        print(" ".join(cmd), flush=True)
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                           errors="replace")
        lines = r.stderr.splitlines()
        # The report of a finding, or the final figures.
        tail = lines[-60:] if r.returncode != 0 else \
            [l for l in lines if l.startswith("stat::") or "DONE" in l or "INITED" in l]
        print("\n".join(tail))
        print(f"{name}: {seeds} seeds, {len(os.listdir(corpus))} inputs in the corpus at the end, "
              f"exit code {r.returncode}")
        return 0 if r.returncode == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
