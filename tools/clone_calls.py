#!/usr/bin/env python3
"""Fails when a vector clone of the CPU launcher calls code of the library.

The launcher's row loops (PixelRows, CpuRows, CpuItems, ReduceChunks in
runtime/cpu/) are compiled once per vector width with GCC's target_clones.
A kernel body (operator(), cpuRows, cpuItems, a reduction's load) or a helper
of it that the compiler leaves out of line is compiled once, for the portable
baseline: a clone that calls it runs the kernel's loop as baseline code, with
the same results and several times the time.  This reads the built library's
disassembly and lists every call (or tail call) from the hot part of a vector
clone to a function the library defines, other than the C++ library's own
templates (containers, allocation) and the deliberate ones in ALLOWED below,
and every call to a maths function that the vector targets have as one
instruction (MATHS).

    tools/clone_calls.py LIBRARY [--require-clones]

Exits 1 when such a call exists.  A library without clones (another compiler
or processor, a ThreadSanitizer build) has nothing to check: it says so and
exits 0, or 1 with --require-clones.
"""
import argparse
import collections
import re
import shutil
import subprocess
import sys

# Callees that run out of line on purpose, with the reason.
ALLOWED = [
    (r"^void zorv::rt::cpu::genericPixel<",
     "the generic kernel's code for one pixel, which row bodies run for edge pixels and rare rows"),
    (r"^zorv::color::cpu::(tableRowPermutes3?|lutRowGathers16|lutRowGathersOneTable16|lutRowGathersOffsets16|tableFloats|mergePixels|splitPixels|dfpdInterleaveBytes)\(|"
     r"^zorv::prims::geom::everyOtherPixelBytes3Vbmi\(",
     "rows compiled for AVX-512 (VBMI) on their own, called only where the processor has it"),
    (r"^(void )?zorv::color::cpu::(tableRowsShuffled<\d>|splitPixels32|mergePixels32|dfpdOutBytes<(true|false)>)\(",
     "rows compiled for AVX2 byte shuffles on their own, called only where the processor has them and no VBMI"),
    (r"^bool zorv::color::cpu::labBlockLanes<\d, \d>\(",
     "a block of the L*a*b* rows in AVX2 lanes on its own, called only where the processor has AVX2 and FMA and no "
     "AVX-512, once per block of 256 pixels"),
    (r"^void zorv::color::cpu::boundedMatrixPixels<[^>]*>\(",
     "a row of the 3 x 4 matrices in AVX2 lanes on its own, called only where the processor has AVX2 and no "
     "AVX-512 or runs 512-bit vectors as two halves, once per row"),
    (r"^void zorv::color::cpu::wideMatrixPixels<[^>]*>\(",
     "a row of the 3 x 4 matrices in 512-bit registers (AVX-512 VBMI) on its own, called only where the processor "
     "has VBMI and runs 512-bit vectors as two halves, once per row"),
    (r"^void zorv::color::cpu::columnTablePixels<[^>]*>\(",
     "a row of a column matrix through byte tables in 512-bit registers (AVX-512 VBMI) on its own, called only "
     "where the matrix rows take wideMatrixPixels, once per row"),
    (r"^zorv::color::cpu::twistWordsWide\(",
     "a row of the 16-bit channel mixing in 512-bit registers (AVX-512 BW) on its own, called only where the "
     "processor has VBMI and runs 512-bit vectors as two halves, once per row"),
    (r"^zorv::color::cpu::fpnRowWide\(",
     "a row of the 8-bit flat-field correction in 512-bit registers on its own, called only where the processor "
     "has AVX-512 BW and runs 512-bit vectors as two halves, once per row"),
    (r"^void zorv::color::cpu::pickRowWide<\d>\(",
     "a row of colour picking in 512-bit registers (AVX-512 VBMI) on its own, called only where the processor has "
     "VBMI and runs 512-bit vectors as two halves, once per row"),
    (r"^zorv::color::cpu::boundedGrayPixels\(",
     "a row of the three-channel gray sums in AVX2 lanes on its own, called only where the processor has AVX2 and "
     "no AVX-512 or runs 512-bit vectors as two halves, once per row"),
    (r"^void zorv::color::cpu::rgbToYuvPixels<\d, \d>\(",
     "a row of 8-bit RGB to YUV in AVX2 lanes on its own, called only where the processor has AVX2, once per row"),
    (r"^zorv::arithmeticLogical::cpu::rangeMaskBlocks\(",
     "a row of the 8-bit three-channel range mask in AVX2 lanes on its own, called only where the processor has "
     "AVX2, once per row"),
    (r"^zorv::arithmeticLogical::cpu::(rangeMaskBlocks64\(|rangeMaskWide\(\))",
     "the 8-bit three-channel range mask's blocks of 64 pixels (a function of its own target, one call a row) "
     "and its switch for tests, read once per row range"),
    (r"^zorv::dataExchange::cpu::channelBytes64\(",
     "the 8-bit channel extraction's blocks of 64 pixels: a function of its own target, one call a row"),
    (r"^zorv::arithmeticLogical::cpu::(quotientBytes(512|256|Integers)\(|quotient(Wide|Integers)\(\))",
     "a row of 8-bit quotients in AVX-512 or AVX2 lanes on its own, called only where the processor has them, once "
     "per row, and the switch that lets tests run the AVX2 lanes on AVX-512"),
    (r"^zorv::dataExchange::cpu::streamFloatRow\(",
     "a row of the 8-bit to float conversion by streaming stores on its own, called only where the processor has "
     "AVX2 and the result is larger than the caches hold, once per row"),
    (r"^zorv::prims::stats::ByteRunSums zorv::prims::stats::byteRunLanes<\d>\(",
     "a row's 8-bit sums (and copy) in AVX2 lanes on its own, called only where the processor has AVX2, once per "
     "row"),
    (r"^zorv::transforms::haarRowC3Avx2\(",
     "a row pair of the three-channel Haar level in AVX2 lanes on its own, called only where the processor has "
     "AVX2, once per row pair"),
    (r"^zorv::taperDevice::affineRowAvx2\(",
     "a one-channel taper row above or below the block in AVX2 lanes on its own, called only where the processor "
     "has AVX2, once per row"),
    (r"^void zorv::cvcpu::lucasKanadeRowsPermutes<.*>\(|^zorv::cvcpu::lucasKanadePermutes\(",
     "the dense Lucas-Kanade rows with their texels taken by byte permutes, compiled for AVX-512 VBMI on their own, "
     "and their switch for tests, once per row range"),
    (r"^long long zorv::transforms::cpu::phaseRowsAvx(2|512)<(true|false)>\(",
     "the phase rows in AVX2 or 512-bit lanes on their own, called only where the processor has AVX2 and FMA "
     "(or AVX-512), once per row range"),
    (r"^void zorv::color::cpu::(dfpdFirstPassesWide<(true|false), (true|false)>|dfpdOutBytesWide<(true|false)>)\(",
     "the directional demosaicing's 8-bit rows in 512-bit lanes, compiled for AVX-512 VBMI on their own and called "
     "only where the processor has it, once per row of a step"),
    (r"^zorv::rt::cpu::numThreads\(|^zorv::color::cpu::kernel_dfpd_rows<.*>::(cpuItemCount|takeBand)\(|"
     r"^zorv::color::cpu::DfpdBuffers<.*>::clearSlack\(|^zorv::color::cpu::dfpdForm\(",
     "the band split, the choice of a thread's next band, the band buffers' set-up and the rows' form (a switch "
     "for tests), once per band or range of bands"),
    (r"^zorv::filtering::cpu::(SeparableSplit::init\(|separableFallbacks\(\)|separableFma\(\)|separableWide\(\)|"
     r"separableAvx2\(\)|separableVbmi\(\))",
     "the separable split of a filter, once per row range, its fallback counter and its switches for tests"),
    (r"^int zorv::prims::geom::warpRowBytes<.*>\(",
     "a row's 8-bit warp steps in AVX2 lanes on their own, called only where the processor has AVX2, once per "
     "run of whole steps"),
    (r"^zorv::prims::geom::(warpNarrowOffsets|warpBlendWide|warpBytesWide)\(\)",
     "the linear warp rows' switches for tests, read once per row range"),
    (r"^zorv::prims::geom::halvingLanes\(\)",
     "the three-channel 8-bit halving's switch for tests, read once per row range"),
    (r"^zorv::rotation::rows::(rotateBytesWide|rotateFloatsWide)\(\)",
     "the 8-bit and float rotation rows' switches for tests, read once per row range"),
    (r"^zorv::color::cpu::yuvLanes\(\)",
     "the 8-bit YUV rows' switch for tests (both ways), read once per row range"),
    (r"^zorv::arithmeticLogical::cpu::byteTableForm\(\)",
     "the 8-bit byte-table rows' switch for tests, read once per row range"),
    (r"^zorv::rt::cpu::halvedWideVectors\(\)",
     "the processor test for 512-bit vectors run as two halves (cpuid once), read once per row range"),
    (r"^zorv::color::cpu::(halvedPixelLanes|wideRowForms|columnTableRows)\(\)",
     "the matrix and gray rows' switches for tests, read once per row range"),
    (r"^zorv::color::cpu::scalarTableReads\(\)",
     "the 16-bit black-level / gamma rows' switch for tests, read once per row range"),
    (r"^zorv::filtering::cpu::extremeHalvedLanes\(\)",
     "the extreme rows' switch for tests, read once per row range"),
    (r"^zorv::filtering::cpu::SeparableRows<.*>::run\(",
     "a row or row pair of the separable route: a function with vector clones of its own, one call per pair"),
    (r"^zorv::filtering::cpu::(RankRows|ExtremeRows)<.*>::run\(|^zorv::filtering::cpu::rankWide\(\)",
     "a range of rows of the rank and extreme filters: functions with vector clones of their own, one call per "
     "range; their switch for tests"),
    (r"^zorv::filtering::cpu::ConvolvedRows<.*>::(init\(|~ConvolvedRows\(\))",
     "sets up (allocates) or frees the ring of widened rows once per row range"),
    (r"^zorv::color::cpu::CompandTable::at\(",
     "builds the companding table once per process, under the guard of a static"),
    (r"^zorv::cvcpu::Taps::resize\(",
     "sizes the tap vectors once per range of items"),
]

# Mangled prefixes of the C++ library's own code instantiated in the library
# (std::, __gnu_cxx::, operator new and delete): allocation and container
# growth, not kernel work.
STD_PREFIXES = ("_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx", "_Znw", "_Zna", "_Zdl", "_Zda")

# Maths functions that both vector targets have as instructions: a call to
# one from a clone is a scalar call per element (fmaf from an AVX2 clone
# without FMA, say).
MATHS = re.compile(r"^(fma|sqrt|floor|ceil|trunc|rint|nearbyint|fmin|fmax|fabs|copysign)f?$")

HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")
BRANCH = re.compile(r"^\s*[0-9a-f]+:\s+(?:call|jmp)\w*\s+[0-9a-f]+ <([^>+]+)(?:\+0x[0-9a-f]+)?>")


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("library")
    ap.add_argument("--require-clones", action="store_true", help="fail when the library has no vector clones")
    args = ap.parse_args()
    for tool in ("nm", "objdump", "c++filt"):
        if not shutil.which(tool):
            sys.exit(f"clone_calls: {tool} not found")

    defined = set()
    for line in run(["nm", "--defined-only", args.library]).splitlines():
        parts = line.split()
        if len(parts) >= 3:
            defined.add(parts[-1])
    # A function with target_clones has one symbol per clone, base.<suffix>,
    # and base.resolver; the vector clones are all but .default.
    bases = {s[: -len(".resolver")] for s in defined if s.endswith(".resolver")}
    suffixes = set()
    for s in defined:
        base, dot, suffix = s.rpartition(".")
        if dot and base in bases and suffix not in ("default", "resolver"):
            suffixes.add(suffix)
    if not suffixes:
        print(f"clone_calls: {args.library} has no vector clones: nothing to check")
        return 1 if args.require_clones else 0
    # Hot code of a vector clone: the clone and parts split off it (.part.N,
    # .isra.N), not its .cold part (error and clean-up paths).
    marks = tuple("." + s for s in suffixes)

    def in_clone(name):
        return any(m in name for m in marks) and not name.endswith(".cold")

    calls = collections.defaultdict(set)   # callee -> callers
    clones = 0
    current = None
    dis = subprocess.Popen(["objdump", "-d", "--no-show-raw-insn", args.library], stdout=subprocess.PIPE, text=True,
                           bufsize=1 << 20)
    for line in dis.stdout:
        if line.endswith(">:\n"):
            m = HEADER.match(line)
            current = m.group(1) if m and in_clone(m.group(1)) else None
            clones += current is not None
            continue
        if current is None or ("call" not in line and "jmp" not in line):
            continue
        m = BRANCH.match(line)
        if not m:
            continue
        callee = m.group(1)
        if callee.endswith("@plt"):
            callee = callee[: -len("@plt")]
        if callee == current or any(mark in callee for mark in marks):
            continue   # a jump inside the clone, or code compiled for a vector target
        if callee not in defined and MATHS.match(callee):
            calls[callee].add(current)
            continue
        if callee not in defined or callee.startswith(STD_PREFIXES):
            continue   # the C and C++ libraries, the rest of libm
        calls[callee].add(current)
    if dis.wait() != 0:
        sys.exit("clone_calls: objdump failed")

    names = demangle(sorted(set(calls) | {c for cs in calls.values() for c in cs}))
    allowed = [re.compile(p) for p, _ in ALLOWED]
    bad = {c: cs for c, cs in calls.items() if not any(a.search(names[c]) for a in allowed)}
    print(f"clone_calls: {clones} functions in vector clones ({', '.join(sorted(suffixes))}) checked, "
          f"{len(calls) - len(bad)} allowed callees, {len(bad)} out-of-line callees")
    for callee in sorted(bad, key=lambda c: names[c]):
        print(f"  {names[callee]}")
        for caller in sorted(names[c] for c in bad[callee]):
            print(f"      called from {caller}")
    if bad:
        print("clone_calls: these run scalar code inside a vector loop.  Mark a kernel body or helper ZORV_INLINE\n"
              "(docs/architecture.md, 'Writing and launching a kernel'); a maths function is an instruction the\n"
              "clone's target lacks (runtime/cpu/launch_cpu.h, ZORV_CPU_DISPATCH)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
