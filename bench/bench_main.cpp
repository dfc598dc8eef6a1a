// zorv_bench - our CPU backend against OpenCV's CPU functions.
//
//   zorv_bench [--threads=N] [--sizes=WxH,...] [--smoke] [Google Benchmark flags]
//   zorv_bench --flops [--threads=N]
//
// Each case is registered twice, as "op/zorv/WxH/type" and "op/opencv/WxH/type",
// one right after the other, on the same pixels and with the same number of
// threads for both libraries (all cores unless --threads says otherwise).
// Ours runs in immediate mode, and an operation that may return before its
// work is done is followed by a stream sync inside the timed loop.  Times
// are wall-clock; bytes_per_second counts the bytes each run reads and
// writes.  bench/compare turns the JSON output into the comparison table.
//
// --flops prints the float throughput of a pixel kernel through our
// launcher (the measure of the dense flows' compute estimates).
//
// --smoke runs every case once on a 64 x 48 image (the CI check); a case
// whose operation fails is reported and makes the program exit with 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "bench.h"
#include "zorvRuntime.h"

namespace {

using zorvbench::BenchOp;
using zorvbench::Env;

struct Size {
    int width, height;
};

bool g_failed = false;

void runCase(benchmark::State& st, const BenchOp& op, Size size, ZorvType type, bool ours) {
    Env env;
    if (!zorvbench::setUp(env, op, size.width, size.height, type)) {
        g_failed = true;
        st.SkipWithError("could not create the images");
        return;
    }
    if (ours) {
        for (auto _ : st) {
            const ZorvStatus s = op.ours(env);
            if (op.async) env.stream.sync();
            if (s != ZORV_SUCCESS) {
                g_failed = true;
                st.SkipWithError(zorvStatusString(s));
                break;
            }
        }
    } else {
        for (auto _ : st) op.opencv(env);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                         zorvbench::trafficBytes(op, size.width, size.height, type));
}

std::string typeLabel(const BenchOp& op, ZorvType t) {
    std::string s = zorvbench::typeName(t);
    // Operations whose result has another type name both.
    if (op.dstType && op.dstType(t) != t && op.name != "inRange" && op.name != "getChannel")
        s += std::string(">") + zorvbench::typeName(op.dstType(t));
    return s;
}

bool parseSizes(const char* text, std::vector<Size>* out) {
    out->clear();
    std::string s(text);
    std::size_t pos = 0;
    while (pos <= s.size()) {
        const std::size_t end = s.find(',', pos);
        const std::string item = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        int w = 0, h = 0;
        if (std::sscanf(item.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
        out->push_back({w, h});
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return !out->empty();
}

}  // namespace

int main(int argc, char** argv) {
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads < 1) threads = 1;
    bool smoke = false, flops = false;
    std::vector<Size> sizes = {{640, 480}, {1920, 1080}, {3840, 2160}};

    // Our flags first; whatever remains belongs to Google Benchmark.
    std::vector<char*> rest;
    rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(a, "--flops") == 0) {
            flops = true;
        } else if (std::strncmp(a, "--threads=", 10) == 0 || (std::strcmp(a, "--threads") == 0 && i + 1 < argc)) {
            const char* v = a[9] == '=' ? a + 10 : argv[++i];
            threads = std::atoi(v);
            if (threads < 1) {
                std::fprintf(stderr, "zorv_bench: --threads wants a positive number, not '%s'\n", v);
                return 2;
            }
        } else if (std::strncmp(a, "--sizes=", 8) == 0) {
            if (!parseSizes(a + 8, &sizes)) {
                std::fprintf(stderr, "zorv_bench: --sizes wants WxH[,WxH...], not '%s'\n", a + 8);
                return 2;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (smoke) sizes = {{64, 48}};

    zorv::rt::cpu::setExecutionMode(zorv::rt::cpu::ExecutionMode::Immediate);
    zorv::device::setNumThreads(threads);
    cv::setNumThreads(threads);
    if (flops) {
        std::printf("%.1f GFLOP/s (float, %d threads)\n", zorvbench::measureFlops() / 1e9, threads);
        return 0;
    }

    std::vector<const BenchOp*> all;
    for (const BenchOp& op : zorvbench::operations()) all.push_back(&op);
    for (const BenchOp& op : zorvbench::colourFilterOperations()) all.push_back(&op);
    for (const BenchOp& op : zorvbench::geometryVisionOperations()) all.push_back(&op);
    for (const BenchOp& op : zorvbench::noCounterpartOperations()) all.push_back(&op);
    for (const BenchOp* opp : all)
        for (const Size& size : sizes)
            for (ZorvType type : opp->types)
                for (int impl = 0; impl < (opp->opencv ? 2 : 1); ++impl) {
                    const BenchOp& op = *opp;
                    const bool ours = impl == 0;
                    if (!ours && !op.opencv) continue;
                    const std::string name = op.name + (ours ? "/zorv/" : "/opencv/") + std::to_string(size.width) +
                                             "x" + std::to_string(size.height) + "/" + typeLabel(op, type);
                    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
                        name.c_str(),
                        [&op, size, type, ours](benchmark::State& st) { runCase(st, op, size, type, ours); });
                    b->UseRealTime()->Unit(benchmark::kMicrosecond);
                    if (smoke) b->Iterations(1);
                }

    int n = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
    benchmark::AddCustomContext("threads", std::to_string(threads));
    benchmark::AddCustomContext("zorv_threads", std::to_string(zorv::device::getNumThreads()));
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
