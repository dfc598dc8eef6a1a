#!/usr/bin/env python3
"""Resources of every kernel entry of the CUDA backend, and docs/gpu.md.

Compiles every kernel source of the library with `-Xptxas -v` for sm_75 and
sm_86 (the flags of a configured CUDA build, from its compile_commands.json),
reads what ptxas reports per kernel entry (registers, static shared memory,
stack frame, spill stores and loads), and writes docs/gpu.md: the entries
grouped by family (source file) with the block size each is launched with and
the theoretical occupancy that follows on each architecture; an on-paper
estimate of the benchmarked operations on one named GPU per architecture; and
the cost of reductions that combine in the CPU's order.

    tools/gpu_resources.py [--root DIR] [--work DIR] [--out FILE] [--jobs N] [--check]

--check exits with status 1 when any function spills registers or has a stack
frame (CI runs it so, from .ci/cuda-check).  Without nvcc it says so and exits 0.
"""
import argparse
import concurrent.futures
import json
import math
import os
import re
import shlex
import shutil
import subprocess
import sys

ARCHS = ("75", "86")

# Per-SM limits of the two architectures (CUDA occupancy rules): threads, warps,
# blocks, 32-bit registers, register allocation unit per warp, shared memory
# per SM, its allocation unit, and the shared memory the system reserves per
# block.
LIMITS = {
    "75": dict(threads=1024, warps=32, blocks=16, regs=65536, reg_unit=256, smem=65536, smem_unit=256,
               smem_reserved=0),
    "86": dict(threads=1536, warps=48, blocks=16, regs=65536, reg_unit=256, smem=102400, smem_unit=128,
               smem_reserved=1024),
}

# Block sizes (threads) of the launches that do not use the 16 x 16 default,
# by the kernel object's name (the launch sites in cu/ and runtime/).
BLOCK_SIZES = [
    (r"\bkernel_(median|mode)_small_shared<", 16, "4 x 4"),
    (r"\b_trackFeatures_Kernel\b", 16, "16 x 1"),
    (r"\bkernel_reduce_lanes<", 128, "128 x 1"),
    (r"\bkernel_reduce_combine<", 1, "1 x 1"),
    (r"\bderivatives\b", 256, "256 x 1"),
    (r"\b(v210_to_yuv422_unpack_kernel|k422_v210)\b", 256, "256 x 1"),
    (r"\bkernel_equalize\b", 256, "256 x 1"),
    (r"\bfpnCUDA\b", 256, "256 x 1"),
    (r"\bkernel_store\b", 1, "1 x 1"),
]
DEFAULT_BLOCK = (256, "16 x 16")

# One GPU of each architecture with its peak memory bandwidth (GB/s, the
# vendor's data sheet figure).
GPUS = [
    ("7.5", "Tesla T4", 320),
    ("8.0", "A100 40GB", 1555),
    ("8.6", "RTX 3090", 936),
    ("8.7", "Jetson AGX Orin 64GB", 204.8),
    ("8.9", "RTX 4090", 1008),
    ("9.0", "H100 SXM", 3350),
    ("10.0", "B200", 8000),
    ("11.0", "Jetson AGX Thor", 273),
    ("12.0", "RTX 5090", 1792),
    ("12.1", "DGX Spark (GB10)", 273),
]


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return p.returncode, p.stdout


def configure(root, work, nvcc):
    build = os.path.join(work, "ptxas-build")
    rc, out = run(["cmake", "-S", root, "-B", build, "-DZORV_BACKEND=cuda", "-DCMAKE_CUDA_COMPILER=" + nvcc,
                   "-DCMAKE_CUDA_ARCHITECTURES=" + ";".join(ARCHS), "-DCMAKE_BUILD_TYPE=Release",
                   "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DZORV_BUILD_TESTS=OFF", "-DZORV_BUILD_EXAMPLES=OFF",
                   "-DZORV_BUILD_NODEVICE_CHECK=OFF"])
    if rc != 0:
        sys.exit("gpu_resources: cmake configure failed:\n" + out)
    with open(os.path.join(build, "compile_commands.json")) as f:
        return build, json.load(f)


def ptxas_command(entry, objdir, index):
    args = shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a.startswith("--generate-code") or a.startswith("-gencode") or a.startswith("-arch="):
            continue
        if a == "-o":
            skip = True
            continue
        out.append(a)
    for arch in ARCHS:
        out.append("--generate-code=arch=compute_%s,code=sm_%s" % (arch, arch))
    out += ["-Xptxas=-v", "-o", os.path.join(objdir, "%d.o" % index)]
    return out


ENTRY = re.compile(r"Compiling entry function '([^']+)' for 'sm_(\d+)'")
PROPS = re.compile(r"Function properties for (\S+)")
STACK = re.compile(r"(\d+) bytes stack frame, (\d+) bytes spill stores, (\d+) bytes spill loads")
USED = re.compile(r"Used (\d+) registers(?:, used \d+ barriers)?(?:, (\d+) bytes smem)?")


def parse(text):
    """{(mangled, arch): dict(regs, smem, stack, spill_st, spill_ld)} and the
    non-entry functions with their stack and spills."""
    entries, others = {}, {}
    current = None
    props_for = None
    arch = None
    for line in text.splitlines():
        m = ENTRY.search(line)
        if m:
            current = (m.group(1), m.group(2))
            arch = m.group(2)
            entries.setdefault(current, dict(regs=0, smem=0, stack=0, spill_st=0, spill_ld=0))
            continue
        m = PROPS.search(line)
        if m:
            props_for = m.group(1)
            continue
        m = STACK.search(line)
        if m and props_for:
            stack, st, ld = (int(m.group(i)) for i in (1, 2, 3))
            if current and props_for == current[0]:
                entries[current].update(stack=stack, spill_st=st, spill_ld=ld)
            else:
                key = (props_for, arch)
                prev = others.get(key, (0, 0, 0))
                others[key] = tuple(max(a, b) for a, b in zip(prev, (stack, st, ld)))
            props_for = None
            continue
        m = USED.search(line)
        if m and current:
            entries[current]["regs"] = int(m.group(1))
            entries[current]["smem"] = int(m.group(2) or 0)
    return entries, others


def demangle(names):
    names = list(names)
    if not names:
        return {}
    cxxfilt = shutil.which("c++filt")
    if not cxxfilt:
        return {n: n for n in names}
    p = subprocess.run([cxxfilt], input="\n".join(names), stdout=subprocess.PIPE, text=True)
    return dict(zip(names, p.stdout.splitlines()))


def kernel_type(demangled):
    """The kernel object's type out of zorvKernelEntry<K>(K) / zorvPhasedEntry<K>(K)."""
    name = demangled.replace("(anonymous namespace)::", "")
    m = re.search(r"zorv(Kernel|Phased)Entry<", name)
    if not m:
        return name
    i = m.end()
    depth = 1
    j = i
    while j < len(name) and depth:
        if name[j] == "<":
            depth += 1
        elif name[j] == ">":
            depth -= 1
        j += 1
    t = name[i:j - 1].strip()
    return t + (" (phased)" if m.group(1) == "Phased" else "")


def block_of(kernel):
    for pattern, threads, shape in BLOCK_SIZES:
        if re.search(pattern, kernel):
            return threads, shape
    return DEFAULT_BLOCK


def occupancy(arch, regs, smem, threads):
    lim = LIMITS[arch]
    warps = math.ceil(threads / 32)
    by_warps = min(lim["blocks"], lim["warps"] // warps)
    regs_per_warp = math.ceil(max(regs, 1) * 32 / lim["reg_unit"]) * lim["reg_unit"]
    if regs_per_warp * warps > lim["regs"]:
        return 0.0
    by_regs = (lim["regs"] // regs_per_warp) // warps
    if smem > 0:
        per_block = math.ceil((smem + lim["smem_reserved"]) / lim["smem_unit"]) * lim["smem_unit"]
        by_smem = lim["smem"] // per_block
    else:
        by_smem = lim["blocks"]
    blocks = min(by_warps, by_regs, by_smem)
    return blocks * warps / lim["warps"]


def perf_rows(path):
    """(operation, size, type, our microseconds, GB/s) at 1920 x 1080 from docs/performance.md."""
    rows = []
    if not os.path.exists(path):
        return rows
    for line in open(path):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 7 or cells[1] != "1920x1080":
            continue
        try:
            rows.append((cells[0], cells[1], cells[2], float(cells[3]), float(cells[6])))
        except ValueError:
            continue
    return rows


def moved_bytes(gbps, us):
    """Bytes read and written, as the benchmark counts them (its bandwidth
    figure is those bytes over its time)."""
    return gbps * 1e9 * us * 1e-6


def fmt_us(v):
    return "%.1f" % v if v >= 10 else "%.2f" % v


def write_doc(out, nvcc_version, rows, others, perf):
    families = {}
    for r in rows:
        families.setdefault(r["family"], []).append(r)
    total = len(rows)
    bad = [r for r in rows if any(r[a]["stack"] or r[a]["spill_st"] or r[a]["spill_ld"] for a in ARCHS)]
    bad_others = {k: v for k, v in others.items() if any(v)}
    maxregs = {a: max((r[a]["regs"] for r in rows), default=0) for a in ARCHS}
    low = sorted(rows, key=lambda r: occupancy("86", r["86"]["regs"], r["86"]["smem"], r["threads"]))[:8]
    L = []
    L.append("# libzorv on a GPU: kernel resources and on-paper estimates")
    L.append("")
    L.append("Written by `tools/gpu_resources.py` (do not edit by hand; CI regenerates and checks it")
    L.append("through `.ci/cuda-check`). Every kernel source of the library is compiled with")
    L.append("`-Xptxas -v` for sm_75 and sm_86 with the library's own flags (%s). Nothing here was" % nvcc_version)
    L.append("measured on a GPU: the machine that writes it has none.")
    L.append("")
    L.append("## Summary")
    L.append("")
    L.append("- %d kernel entries in %d families (source files)." % (total, len(families)))
    L.append("- Registers per thread at most %s (sm_75) and %s (sm_86)." % (maxregs["75"], maxregs["86"]))
    if bad or bad_others:
        L.append("- **%d entries and %d device functions spill registers or have a stack frame.** CI fails."
                 % (len(bad), len(bad_others)))
    else:
        L.append("- No kernel entry or device function spills registers or has a stack frame (CI fails "
                 "when one does).")
    L.append("- Lowest theoretical occupancy on sm_86: " + ", ".join(
        "`%s` %.0f %%" % (r["kernel"], 100 * occupancy("86", r["86"]["regs"], r["86"]["smem"], r["threads"]))
        for r in low[:4]) + ".")
    L.append("")
    L.append("Theoretical occupancy is the share of the multiprocessor's warp slots that blocks of the")
    L.append("kernel's launch size can hold at once, limited by warps (32 per SM on 7.5, 48 on 8.6), 16")
    L.append("blocks per SM, 64K registers (allocated per warp in units of 256) and shared memory")
    L.append("(64 KB on 7.5; 100 KB on 8.6 with 1 KB reserved per block). The block is the one the")
    L.append("library launches the kernel with (16 x 16 unless listed in the script's table).")
    L.append("")
    L.append("## Reductions in the CPU's order: the cost")
    L.append("")
    L.append("Sums, means, deviations, norms, dot products, minima and maxima combine on the GPU in the")
    L.append("CPU backend's fixed order (`runtime/zorvReduce.h`): chunks of 32768 / width rows, 8 lane")
    L.append("chains per chunk for floating-point accumulators, each chain a serial loop; one thread then")
    L.append("combines lanes and chunks in order. Results are the same bits on the CPU and on every GPU,")
    L.append("whatever its multiprocessor count. Ops whose combine is exact (integer samples) may use 32")
    L.append("lanes, which changes no value. On paper, for a 1920 x 1080 image (64 chunks):")
    L.append("")
    L.append("| accumulator | threads | loads per thread | est. time, RTX 3090 | tree reduction at bandwidth |")
    L.append("|---|---:|---:|---:|---:|")
    # A chain step costs about 70 cycles (a global load per element, eight in flight per thread
    # after unrolling, plus the dependent combine) at 1.7 GHz; the tree reduction reads the image once.
    for name, lanes, sbytes in (("float (8 lanes), 32FC1", 8, 4), ("integer (32 lanes), 8UC1", 32, 1)):
        chains = 64 * lanes
        per = 1920 * 1080 // chains
        est = per * 70 / 1.7e3
        tree = 1920 * 1080 * sbytes / 936e3
        L.append("| %s | %d | %d | %s us | %s us |" % (name, chains, per, fmt_us(est), fmt_us(tree)))
    L.append("")
    L.append("So the fixed order costs a 1080p float reduction about 170 us on a GPU where a")
    L.append("bandwidth-bound tree would take about 9 us: reductions are latency bound (512 threads")
    L.append("cannot fill a GPU). The knob is the chunk size: smaller chunks give the GPU more chains,")
    L.append("at the price of a different (but again fixed) order on both backends.")
    L.append("")
    L.append("## Portable maths: the cost")
    L.append("")
    L.append("`exp2`, `log2`, `cbrt` and `atan2` (`zorv::dm` in `runtime/zorvKernel.h`) evaluate in double")
    L.append("precision and round once, so every GPU computes glibc's result within 1 ulp and the CPU's")
    L.append("bits exactly. Each costs some 20 to 45 double operations (one or two divisions). On parts")
    L.append("with full-rate FP64 (A100, H100, B200) that is a few percent of a memory-bound kernel; on")
    L.append("GeForce and Jetson parts (FP64 at 1/64 of FP32) a 1080p three-channel gamma curve")
    L.append("(`exp2` and `log2` per sample, about 60 double operations) needs roughly 370 M double")
    L.append("operations, about 0.7 ms on an RTX 3090 (0.56 TFLOPS FP64), against 0.02 ms to move its bytes.")
    L.append("")
    L.append("## Benchmarked operations: on-paper GPU time")
    L.append("")
    L.append("**On-paper estimate, not a measurement:** bytes the operation reads and writes (as the")
    L.append("benchmark counts them) divided by the GPU's peak memory bandwidth, at 1920 x 1080. Real kernels reach perhaps 70-90 % of")
    L.append("peak, a launch costs a few microseconds more, and reductions run in the CPU's order far")
    L.append("below bandwidth (section above). `CPU us` is our CPU backend as measured in")
    L.append("`docs/performance.md` (15 threads of a shared virtual machine).")
    L.append("")
    head = "| operation | type | MB moved | CPU us | " + " | ".join("%s %s" % (n, c) for c, n, _ in GPUS) + " |"
    L.append(head)
    L.append("|" + "---|" * 2 + "---:|" * (2 + len(GPUS)))
    for op, size, t, us, gbps in perf:
        b = moved_bytes(gbps, us)
        cells = [op, t, "%.2f" % (b / 1e6), fmt_us(us)]
        cells += [fmt_us(b / (bw * 1e3)) for _, _, bw in GPUS]
        L.append("| " + " | ".join(cells) + " |")
    L.append("")
    L.append("GPUs and peak bandwidth (GB/s): " + "; ".join("%s %s: %g" % (c, n, bw) for c, n, bw in GPUS) + ".")
    L.append("")
    L.append("## Kernel entries by family")
    L.append("")
    L.append("Per entry: block threads, registers, static shared memory (bytes), stack frame (bytes),")
    L.append("spill stores / loads (bytes), theoretical occupancy; `75` and `86` are sm_75 and sm_86.")
    for fam in sorted(families):
        L.append("")
        L.append("### " + fam)
        L.append("")
        L.append("| kernel | block | regs 75 | regs 86 | smem | stack | spills | occ. 75 | occ. 86 |")
        L.append("|---|---|---:|---:|---:|---:|---:|---:|---:|")
        for r in sorted(families[fam], key=lambda r: r["kernel"]):
            a, b = r["75"], r["86"]
            spills = "%d/%d" % (max(a["spill_st"], b["spill_st"]), max(a["spill_ld"], b["spill_ld"]))
            occ = [occupancy(x, r[x]["regs"], r[x]["smem"], r["threads"]) for x in ARCHS]
            L.append("| `%s` | %s | %d | %d | %d | %d | %s | %.0f %% | %.0f %% |" % (
                r["kernel"].replace("|", "\\|"), r["shape"], a["regs"], b["regs"], max(a["smem"], b["smem"]),
                max(a["stack"], b["stack"]), spills, 100 * occ[0], 100 * occ[1]))
    if others:
        L.append("")
        L.append("### Device functions that are not inlined")
        L.append("")
        L.append("| function | arch | stack | spill stores | spill loads |")
        L.append("|---|---|---:|---:|---:|")
        for (name, arch), (stack, st, ld) in sorted(others.items()):
            L.append("| `%s` | sm_%s | %d | %d | %d |" % (name, arch, stack, st, ld))
    with open(out, "w") as f:
        f.write("\n".join(L) + "\n")
    return bad, bad_others


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(here))
    ap.add_argument("--work", default="/tmp/zorv-gpu-resources")
    ap.add_argument("--out", default=None, help="default: ROOT/docs/gpu.md")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--check", action="store_true", help="exit 1 when anything spills or has a stack frame")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    out = args.out or os.path.join(root, "docs", "gpu.md")
    nvcc = shutil.which("nvcc") or ("/usr/local/cuda/bin/nvcc" if os.access("/usr/local/cuda/bin/nvcc", os.X_OK)
                                    else None)
    if not nvcc:
        print("gpu_resources: nvcc not found, nothing checked")
        return 0
    os.makedirs(args.work, exist_ok=True)
    _, version = run([nvcc, "--version"])
    m = re.search(r"release ([0-9.]+), V([0-9.]+)", version)
    nvcc_version = "nvcc %s" % (m.group(2) if m else "?")
    build, commands = configure(root, args.work, nvcc)
    sources = [e for e in commands if e["file"].endswith(".cu") and "zorv_180.dir" in e.get("output", e["command"])]
    objdir = os.path.join(args.work, "obj")
    os.makedirs(objdir, exist_ok=True)

    def compile_one(item):
        i, e = item
        rc, text = run(ptxas_command(e, objdir, i), cwd=e["directory"])
        return e["file"], rc, text

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for f, rc, text in pool.map(compile_one, list(enumerate(sources))):
            if rc != 0:
                sys.exit("gpu_resources: nvcc failed on %s:\n%s" % (f, text))
            results.append((f, text))

    per_entry = {}
    others = {}
    for f, text in results:
        fam = os.path.relpath(f, root)
        entries, fn = parse(text)
        others.update({k: v for k, v in fn.items() if k not in others or any(v)})
        for (name, arch), res in entries.items():
            per_entry.setdefault(name, {"family": fam})[arch] = res
    names = demangle(list(per_entry) + [n for n, _ in others])
    rows = []
    seen = set()
    for mangled, r in per_entry.items():
        if not all(a in r for a in ARCHS):
            continue
        kernel = kernel_type(names.get(mangled, mangled))
        if kernel in seen:
            continue
        seen.add(kernel)
        threads, shape = block_of(kernel)
        r.update(kernel=kernel, threads=threads, shape=shape)
        rows.append(r)
    others = {(names.get(n, n), a): v for (n, a), v in others.items()}
    bad, bad_others = write_doc(out, nvcc_version, rows, others, perf_rows(os.path.join(root, "docs",
                                                                                      "performance.md")))
    print("gpu_resources: %d kernel entries in %d sources, written to %s" % (len(rows), len(sources), out))
    if bad or bad_others:
        for r in bad:
            print("  spills or stack: %s (%s)" % (r["kernel"], r["family"]))
        for (n, a) in bad_others:
            print("  spills or stack: device function %s (sm_%s)" % (n, a))
        if args.check:
            print("gpu_resources: FAILED, kernels spill or use a stack frame")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
