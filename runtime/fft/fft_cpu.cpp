// Fourier transforms on the CPU backend: KissFFT in single precision.
//
// A 2-D transform is a pass of length-ny transforms over the rows followed
// by a pass of length-nx transforms over the columns; each pass spreads its
// rows (or blocks of columns) over the launch workers in slices, each slice
// with scratch of its own taken when the execution is queued.  Every row and column
// is transformed on its own, so results do not depend on the number of
// threads.  The execution is queued on the plan's stream as a host function
// that holds its own reference to the transform's tables, so destroying the
// plan while it is still queued is safe.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include <kiss_fft.h>

#include "zorvFft.h"

static_assert(sizeof(kiss_fft_scalar) == sizeof(float), "KissFFT must be built for float");
static_assert(sizeof(kiss_fft_cpx) == sizeof(zorv::fft::Complex), "complex layouts differ");

namespace zorv {
namespace fft {

namespace {

// Tables of one transform shape, for both directions.  A length of 1 has no
// table: the transform of one value is that value.
struct Transform {
    int nx = 0, ny = 0;
    kiss_fft_cfg rows[2] = {nullptr, nullptr};   // length ny: forward, inverse
    kiss_fft_cfg cols[2] = {nullptr, nullptr};   // length nx
    Transform() = default;
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform() {
        for (kiss_fft_cfg c : rows)
            if (c) kiss_fft_free(c);
        for (kiss_fft_cfg c : cols)
            if (c) kiss_fft_free(c);
    }
    bool build() {
        for (int inverse = 0; inverse < 2; ++inverse) {
            if (ny > 1 && !(rows[inverse] = kiss_fft_alloc(ny, inverse, nullptr, nullptr))) return false;
            if (nx > 1 && !(cols[inverse] = kiss_fft_alloc(nx, inverse, nullptr, nullptr))) return false;
        }
        return true;
    }
};

// Columns are gathered in blocks of this many, so that each row is read a
// cache line at a time.
constexpr int kColumnBlock = 16;

// A pass is cut into at most this many slices, each with its own scratch
// area, which the execution takes when it is queued: a scratch that cannot be
// had is then reported by execC2C, instead of leaving rows untransformed.
constexpr long kMaxSlices = 64;

// The scratch of one execution: `slices` areas of `perSlice` values, enough
// for a row (ny values) and for a block of columns gathered and transformed
// (2 x kColumnBlock x nx values).
struct Scratch {
    long slices = 0;
    std::size_t perSlice = 0;
    std::unique_ptr<kiss_fft_cpx[]> values;
    kiss_fft_cpx* slice(long s) const { return values.get() + static_cast<std::size_t>(s) * perSlice; }
};

long slicesFor(long items) {
    const long wanted = 2L * zorv::rt::cpu::numThreads();
    const long cap = wanted < 1 ? 1 : (wanted > kMaxSlices ? kMaxSlices : wanted);
    return items < cap ? items : cap;
}

// False when the scratch cannot be allocated (the injected device allocation
// fault stands for it, as the vendor library's work area is device memory).
bool takeScratch(const Transform& t, Scratch* s) {
    const long blocks = (t.ny + kColumnBlock - 1) / kColumnBlock;
    const long rowSlices = slicesFor(t.nx), colSlices = slicesFor(blocks);
    s->slices = rowSlices > colSlices ? rowSlices : colSlices;
    const std::size_t row = static_cast<std::size_t>(t.ny), cols = 2u * kColumnBlock * static_cast<std::size_t>(t.nx);
    s->perSlice = row > cols ? row : cols;
    if (zorv::rt::faultHit(zorv::rt::Fault::Alloc)) return false;
    s->values.reset(new (std::nothrow) kiss_fft_cpx[static_cast<std::size_t>(s->slices) * s->perSlice]);
    return s->values != nullptr;
}

struct PassCtx {
    kiss_fft_cfg cfg;
    kiss_fft_cpx* data;
    int nx, ny;
    long items, slices;   // rows or column blocks, cut into slices
    const Scratch* scratch;
    std::size_t stride;                 // bytes from one row of data to the next
    const unsigned char* samples;       // 8-bit rows to transform instead of data's (or null)
    std::size_t samplesPitch;
};

kiss_fft_cpx* rowOf(const PassCtx& p, std::size_t r) {
    return reinterpret_cast<kiss_fft_cpx*>(reinterpret_cast<unsigned char*>(p.data) + r * p.stride);
}

// Items [begin, end) of slice s.
void sliceItems(const PassCtx& p, long s, long* begin, long* end) {
    *begin = s * p.items / p.slices;
    *end = (s + 1) * p.items / p.slices;
}

// Slices [first, last) of the rows: each row transformed through the
// slice's scratch.
void rowRange(const void* c, long first, long last) {
    const PassCtx& p = *static_cast<const PassCtx*>(c);
    const std::size_t n = static_cast<std::size_t>(p.ny);
    for (long s = first; s < last; ++s) {
        kiss_fft_cpx* tmp = p.scratch->slice(s);
        long begin, end;
        sliceItems(p, s, &begin, &end);
        for (long r = begin; r < end; ++r) {
            kiss_fft_cpx* row = rowOf(p, static_cast<std::size_t>(r));
            if (p.samples) {
                // The row's samples as complex values (imaginary parts 0),
                // transformed straight into the row of data.
                const unsigned char* in = p.samples + static_cast<std::size_t>(r) * p.samplesPitch;
                for (std::size_t i = 0; i < n; ++i) {
                    tmp[i].r = static_cast<float>(in[i]);
                    tmp[i].i = 0.0f;
                }
                if (p.cfg) {
                    kiss_fft(p.cfg, tmp, row);
                } else {
                    std::memcpy(row, tmp, n * sizeof(kiss_fft_cpx));   // length 1: its own transform
                }
                continue;
            }
            kiss_fft(p.cfg, row, tmp);
            std::memcpy(row, tmp, n * sizeof(kiss_fft_cpx));
        }
    }
}

// Slices [first, last) of the column blocks: each block gathered into
// contiguous columns, transformed, scattered back.
void columnRange(const void* c, long first, long last) {
    const PassCtx& p = *static_cast<const PassCtx*>(c);
    const std::size_t h = static_cast<std::size_t>(p.nx), w = static_cast<std::size_t>(p.ny);
    for (long s = first; s < last; ++s) {
        kiss_fft_cpx* in = p.scratch->slice(s);
        kiss_fft_cpx* out = in + kColumnBlock * h;
        long begin, end;
        sliceItems(p, s, &begin, &end);
        for (long b = begin; b < end; ++b) {
            const std::size_t c0 = static_cast<std::size_t>(b) * kColumnBlock;
            const std::size_t m = w - c0 < static_cast<std::size_t>(kColumnBlock) ? w - c0 : kColumnBlock;
            for (std::size_t r = 0; r < h; ++r) {
                const kiss_fft_cpx* row = rowOf(p, r) + c0;
                for (std::size_t j = 0; j < m; ++j) in[j * h + r] = row[j];
            }
            for (std::size_t j = 0; j < m; ++j) kiss_fft(p.cfg, in + j * h, out + j * h);
            for (std::size_t r = 0; r < h; ++r) {
                kiss_fft_cpx* row = rowOf(p, r) + c0;
                for (std::size_t j = 0; j < m; ++j) row[j] = out[j * h + r];
            }
        }
    }
}

// Rough cost of one length-n transform per value, for the work split.
long costOf(int n) {
    long stages = 1;
    for (int v = n; v > 1; v >>= 1) ++stages;
    return 4 * stages;
}

// The rows of data lie `stride` bytes apart; with `samples`, the row pass
// transforms those 8-bit rows (real parts) into data instead of data's own.
void passes(const Transform& t, const Scratch& scratch, kiss_fft_cpx* data, std::size_t stride, bool inverse,
            const unsigned char* samples, std::size_t samplesPitch) {
    const int d = inverse ? 1 : 0;
    if (t.ny > 1 || samples) {
        const long slices = slicesFor(t.nx);
        const PassCtx p{t.rows[d], data, t.nx, t.ny, t.nx, slices, &scratch, stride, samples, samplesPitch};
        zorv::rt::detail::parallelFor(slices, (t.nx / slices + 1) * t.ny * costOf(t.ny), rowRange, &p);
    }
    if (t.nx > 1) {
        const long blocks = (t.ny + kColumnBlock - 1) / kColumnBlock, slices = slicesFor(blocks);
        const PassCtx p{t.cols[d], data, t.nx, t.ny, blocks, slices, &scratch, stride, nullptr, 0};
        zorv::rt::detail::parallelFor(slices, (blocks / slices + 1) * kColumnBlock * t.nx * costOf(t.nx), columnRange,
                                      &p);
    }
}

void run(const Transform& t, const Scratch& scratch, const Complex* in, Complex* out, bool inverse) {
    const std::size_t n = static_cast<std::size_t>(t.nx) * static_cast<std::size_t>(t.ny);
    if (in != out) std::memmove(out, in, n * sizeof(Complex));
    passes(t, scratch, reinterpret_cast<kiss_fft_cpx*>(out), static_cast<std::size_t>(t.ny) * sizeof(Complex),
           inverse, nullptr, 0);
}

// One queued execution; owns itself and its scratch and is deleted once it
// has run.
struct Job {
    std::shared_ptr<const Transform> t;
    Scratch scratch;
    const Complex* in;
    Complex* out;
    bool inverse;
};

void runJob(void* p) {
    const std::unique_ptr<Job> job(static_cast<Job*>(p));
    run(*job->t, job->scratch, job->in, job->out, job->inverse);
}

// A forward transform of 8-bit rows into pitched complex rows.
struct SamplesJob {
    std::shared_ptr<const Transform> t;
    Scratch scratch;
    const unsigned char* src;
    std::size_t srcPitch;
    float* dst;   // interleaved complex values
    std::size_t dstPitch;
};

void runSamplesJob(void* p) {
    const std::unique_ptr<SamplesJob> job(static_cast<SamplesJob*>(p));
    passes(*job->t, job->scratch, reinterpret_cast<kiss_fft_cpx*>(job->dst), job->dstPitch, false, job->src,
           job->srcPitch);
}

}  // namespace

struct PlanImpl {
    std::shared_ptr<const Transform> t;
    zorv::rt::Stream stream = nullptr;
};

namespace {

// Takes the job's scratch and queues it on the plan's stream, or deletes it.
template <typename J>
Status queue(Plan plan, J* job, void (*run)(void*)) {
    if (!job) return Status::InternalError;
    if (!takeScratch(*plan->t, &job->scratch)) {
        delete job;
        return Status::AllocFailed;
    }
    if (zorv::rt::launchHostFunc(plan->stream, run, job) != zorv::rt::Error::Success) {
        delete job;
        return Status::ExecFailed;
    }
    return Status::Success;
}

}  // namespace

Status plan2d(Plan* plan, int nx, int ny, Type type) {
    if (!plan) return Status::InvalidValue;
    *plan = nullptr;
    if (type != Type::C2C) return Status::InvalidType;
    if (nx < 1 || ny < 1) return Status::InvalidSize;
    if (zorv::rt::faultHit(zorv::rt::Fault::FftPlan)) return Status::AllocFailed;
    std::shared_ptr<Transform> t;
    try {
        t = std::make_shared<Transform>();
    } catch (const std::bad_alloc&) {
        return Status::AllocFailed;
    }
    t->nx = nx;
    t->ny = ny;
    if (!t->build()) return Status::AllocFailed;
    PlanImpl* p = new (std::nothrow) PlanImpl;
    if (!p) return Status::AllocFailed;
    p->t = std::move(t);
    *plan = p;
    return Status::Success;
}

Status setStream(Plan plan, zorv::rt::Stream stream) {
    if (!plan) return Status::InvalidPlan;
    plan->stream = stream;
    return Status::Success;
}

Status execC2C(Plan plan, Complex* idata, Complex* odata, Direction direction) {
    if (!plan) return Status::InvalidPlan;
    if (!idata || !odata) return Status::InvalidValue;
    if (direction != Direction::Forward && direction != Direction::Inverse) return Status::InvalidValue;
    if (zorv::rt::faultHit(zorv::rt::Fault::FftExec)) return Status::ExecFailed;
    // A single value is its own transform: out of place it is one copy on
    // the stream, checked like any copy (as on the CUDA backend).
    if (plan->t->nx == 1 && plan->t->ny == 1) {
        if (idata == odata) return Status::Success;
        return zorv::rt::memcpyAsync(odata, idata, sizeof(Complex), zorv::rt::CopyKind::DeviceToDevice,
                                     plan->stream) == zorv::rt::Error::Success
                   ? Status::Success
                   : Status::ExecFailed;
    }
    Job* job = new (std::nothrow) Job{plan->t, Scratch{}, idata, odata, direction == Direction::Inverse};
    return queue(plan, job, runJob);
}

namespace cpu {

Status execForward8u(Plan plan, const unsigned char* src, std::size_t srcPitch, float* dst, std::size_t dstPitch) {
    if (!plan) return Status::InvalidPlan;
    if (!src || !dst || srcPitch < static_cast<std::size_t>(plan->t->ny) ||
        dstPitch < static_cast<std::size_t>(plan->t->ny) * sizeof(Complex) || dstPitch % sizeof(float) != 0)
        return Status::InvalidValue;
    if (zorv::rt::faultHit(zorv::rt::Fault::FftExec)) return Status::ExecFailed;
    SamplesJob* job = new (std::nothrow) SamplesJob{plan->t, Scratch{}, src, srcPitch, dst, dstPitch};
    return queue(plan, job, runSamplesJob);
}

}  // namespace cpu

Status destroy(Plan plan) {
    if (!plan) return Status::InvalidPlan;
    delete plan;
    return Status::Success;
}

}  // namespace fft
}  // namespace zorv
