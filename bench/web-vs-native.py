#!/usr/bin/env python3
"""The whole conversion of a key folder, native against WebAssembly under node, in CPU time.

    bench/web-vs-native.py [--native build/release] [--wasm build/wasm] [--count 5]
                           [--folder tests/data/keys/chain-163] [--page build/web]

Runs bench/conversion_driver (built in both trees) once with one conversion and once with 1+COUNT
conversions, and takes the CPU time (user + system, of the process and its threads) of each run
from the kernel; the difference divided by COUNT is the CPU time of one conversion, free of the
start-up (loading and compiling the module, seeding the generator, building the curve tables).
Prints both, their ratio, and the size of the page's files when the page is built.
"""
import argparse
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def cpu_seconds(argv):
    """CPU seconds (user + system) the command used; fails when the command fails."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    out, err = proc.stdout.read(), proc.stderr.read()
    proc.stdout.close()
    proc.stderr.close()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed ({proc.returncode}):\n{out.decode()}{err.decode()}")
    return usage.ru_utime + usage.ru_stime


def per_conversion(prefix, folder, count):
    one = cpu_seconds(prefix + [str(folder), "1"])
    many = cpu_seconds(prefix + [str(folder), str(1 + count)])
    return (many - one) / count, one


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", default=ROOT / "build/release")
    ap.add_argument("--wasm", default=ROOT / "build/wasm")
    ap.add_argument("--folder", default=ROOT / "tests/data/keys/chain-163")
    ap.add_argument("--count", type=int, default=5)
    ap.add_argument("--page", default=ROOT / "build/web")
    args = ap.parse_args()

    native = [str(pathlib.Path(args.native) / "bench/conversion_driver")]
    wasm = ["node", str(pathlib.Path(args.wasm) / "bench/conversion_driver.js")]
    n, n_start = per_conversion(native, args.folder, args.count)
    w, w_start = per_conversion(wasm, args.folder, args.count)
    print(f"conversion of {pathlib.Path(args.folder).name}, CPU time per conversion ({args.count} conversions after one):")
    print(f"  native            {n * 1000:8.1f} ms   (process with one conversion: {n_start * 1000:.0f} ms)")
    print(f"  wasm under node   {w * 1000:8.1f} ms   (process with one conversion: {w_start * 1000:.0f} ms)")
    print(f"  ratio wasm/native {w / n:8.2f}")

    page = pathlib.Path(args.page)
    if page.is_dir() and any(page.iterdir()):
        files = [p for p in page.rglob("*") if p.is_file()]
        total = sum(p.stat().st_size for p in files)
        print(f"page {page}: {len(files)} files, {total} bytes ({total / 1048576:.2f} MiB)")
        for p in sorted(files, key=lambda p: -p.stat().st_size)[:5]:
            print(f"  {p.stat().st_size:10d}  {p.relative_to(page)}")


if __name__ == "__main__":
    main()
