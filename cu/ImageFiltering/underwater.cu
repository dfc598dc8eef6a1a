// Underwater image enhancement, composed of public operations only:
//   1. colour compensation: the channel means choose shares of channel 1
//      (green) mixed into the other channels (channelMix), on the legacy
//      default stream;
//   2. contrast stretch: each plane of the compensated image is stretched
//      between two percentile levels read from its cumulative histogram,
//      through a 256-entry table (LUT), and the planes are merged into the
//      destination, on the caller's stream.
// Also here: correct_color, a grey-world family colour-constancy correction
// that the enhancement does not use.
//
// The means and the host histograms are read on the host, so the call waits
// for them; the lookups and the merge are queued on the caller's stream.
// Every step's status is looked at: the first failure stops the call and is
// returned, so a destination that was not written is never reported as a
// success.
#include <cmath>

#include "zorvInternals.h"
#include "zorval.h"
#include "zorvco.h"
#include "zorvif.h"
#include "zorvis.h"

namespace {

constexpr int kLevels = 256;

// Plane order used for the compensated image and for a destination the call
// creates: an RGB image keeps RGB, so that its red plane is the one stretched
// with the red cut and the result has the source's layout; every other
// order is taken as BGR (channels in memory order, the order the library
// gives new images).
ZorvChannelSeq planeOrder(const ZorvImage& img) {
    return img.channelSeq() == ZORV_CHANNEL_SEQ_RGB ? ZORV_CHANNEL_SEQ_RGB : ZORV_CHANNEL_SEQ_BGR;
}

// Cut levels of one plane from its cumulative histogram `c` (floats).
// vmin: the first level 0..254 whose count exceeds lowCut, else 255.
// vmax: 255 when the whole plane is within highCut; otherwise the largest
// level 0..254 whose count is within highCut, or 0 when there is none (the
// plane is then degenerate: vmin is 0 as well).
void cutLevels(const float* c, float lowCut, float highCut, int& vmin, int& vmax) {
    vmin = 255;
    for (int i = 0; i < kLevels - 1; ++i)
        if (c[i] > lowCut) {
            vmin = i;
            break;
        }
    if (c[kLevels - 1] <= highCut) {
        vmax = 255;
        return;
    }
    vmax = 0;
    for (int i = kLevels - 2; i >= 0; --i)
        if (c[i] <= highCut) {
            vmax = i;
            break;
        }
}

// One plane's stretch: plane `index` of src through the table from min to
// max into plane `index` of dst; a degenerate plane (max <= min) becomes 127.
ZorvStatus cstretch_zorv(ZorvImage* src, ZorvImage* dst, int min, int max, int index, const ZorvStream& stream) {
    ZorvImage& in = src[index];
    ZorvImage& out = dst[index];
    if (max <= min) {
        ZorvStatus st = out.create(in.width(), in.height(), in.type());
        if (st != ZORV_SUCCESS) return st;
        return out.set(127.0, stream);
    }
    Zorv8u norm[kLevels];
    for (int i = 0; i < kLevels; ++i) {
        if (i < min) {
            norm[i] = 0;
        } else if (i < max) {
            const int scaled = (i - min) * 255;
            norm[i] = static_cast<Zorv8u>(static_cast<double>(scaled) / ((max - min) + 0.5));
        } else {
            norm[i] = 255;
        }
    }
    ZorvImage table;
    ZorvStatus st = table.create(kLevels, 1, ZORV_8UC1);
    if (st != ZORV_SUCCESS) return st;
    // The stream upload takes the host table when it is queued.
    st = table.upload(norm, kLevels, stream);
    if (st != ZORV_SUCCESS) return st;
    return zorv::colorOperations::LUT(in, table, out, stream);
}

// The contrast stretch of stretch_contrast, with the status of the first
// step that fails.
ZorvStatus stretchPlanes(const ZorvImage& src_g, ZorvImage& dst, const ZorvStream& stream) {
    namespace co = zorv::colorOperations;
    if (!src_g.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src_g.type() != ZORV_8UC3) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    const float N = static_cast<float>(static_cast<long long>(src_g.width()) * src_g.height());

    ZorvImage bgr_planes[3], dst_planes[3];
    ZorvStatus st = co::channelSplit(src_g, bgr_planes[2], bgr_planes[1], bgr_planes[0], stream);
    if (st != ZORV_SUCCESS) return st;

    // Host histograms: each calcHist returns with its counts.
    ZorvHistogram hist[3];
    for (int k = 0; k < 3; ++k) {
        st = hist[k].create(bgr_planes[0].type(), ZORV_PTR_HOST);
        if (st != ZORV_SUCCESS) return st;
        st = zorv::imageStatistics::calcHist(bgr_planes[k], hist[k], stream);
        if (st != ZORV_SUCCESS) return st;
    }

    // Plane 0 blue, 1 green, 2 red: 1.01 % cut at the dark end, 3.01 % at
    // the bright end for blue and green and 1.01 % for red.
    const float lowCut = N * 1.01f / 100.f;
    const float highCut[3] = {N * 0.9699f, N * 0.9699f, N * 0.9899f};
    for (int k = 0; k < 3; ++k) {
        const Zorv32u* count = hist[k].hist();
        float c[kLevels];
        c[0] = static_cast<float>(count[0]);
        for (int i = 1; i < kLevels; ++i) c[i] = static_cast<float>(count[i]) + c[i - 1];
        int vmin = 0, vmax = 0;
        cutLevels(c, lowCut, highCut[k], vmin, vmax);
        st = cstretch_zorv(bgr_planes, dst_planes, vmin, vmax, k, stream);
        if (st != ZORV_SUCCESS) return st;
    }

    if (!dst.isInitialized()) {
        st = dst.create(src_g.width(), src_g.height(), src_g.type());
        if (st != ZORV_SUCCESS) return st;
        dst.setChannelSequence(src_g.channelSeq());
    }
    return co::channelMerge(dst_planes[2], dst_planes[1], dst_planes[0], dst, stream);
}

}  // namespace

// ------------------------------------------------------------------ stages

ZorvStatus enhance_fusion(const ZorvImage& input, ZorvImage& output, ZorvEnhancementParams p,
                          const ZorvStream& stream) {
    (void)p;
    if (!input.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (input.type() != ZORV_8UC3) return ZORV_TYPE_NOT_SUPPORTED_ERROR;

    // m[4 * row + column]: the 3 x 4 identity; only column 1 changes.
    float c_mix[12] = {1, 0, 0, 0,  //
                       0, 1, 0, 0,  //
                       0, 0, 1, 0};
    const ZorvStream defaultStream(false);
    ZorvScalar mean;
    ZorvStatus st = zorv::imageStatistics::mean(input, mean, defaultStream);
    if (st != ZORV_SUCCESS) return st;
    const float meanB = static_cast<float>(mean[0]), meanG = static_cast<float>(mean[1]),
                meanR = static_cast<float>(mean[2]);
    if (meanB <= meanG && meanG >= meanR) {   // green largest
        c_mix[9] += (meanG - meanR) / 255.f;
        c_mix[1] += (meanG - meanB) / 255.f;
    } else if (meanG <= meanR && meanB <= meanR) {   // red largest
        c_mix[1] += (meanR - meanB) / 255.f;
        c_mix[5] += (meanR - meanG) / 255.f;
    } else if (meanB >= meanG && meanB >= meanR) {   // blue largest
        c_mix[9] += (meanB - meanR) / 255.f;
        c_mix[5] += (meanB - meanG) / 255.f;
    }   // otherwise a NaN mean: no compensation

    ZorvImage colorCorrected;
    st = zorv::colorOperations::channelMix(input, colorCorrected, c_mix, defaultStream);
    if (st != ZORV_SUCCESS) return st;
    colorCorrected.setChannelSequence(planeOrder(input));
    // The split on `stream` follows the mixing: work on a blocking stream
    // waits for what the legacy default stream queued before it.
    return stretchPlanes(colorCorrected, output, stream);
}

void stretch_contrast(const ZorvImage& src_g, ZorvImage& dst, float meanB, float meanG, float meanR,
                      const ZorvStream& stream) {
    (void)meanB;
    (void)meanG;
    (void)meanR;
    (void)stretchPlanes(src_g, dst, stream);
}

namespace zorv {
namespace imageFiltering {

ZorvStatus underwaterFilter(const ZorvImage& src, ZorvImage& dst, ZorvEnhancementParams p, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.type() != ZORV_8UC3) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    if (dst.isInitialized()) {
        if (dst.width() != src.width() || dst.height() != src.height() || dst.type() != src.type())
            return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        const ZorvStatus st = dst.create(src.width(), src.height(), src.type());
        if (st != ZORV_SUCCESS) return st;
        dst.setChannelSequence(planeOrder(src));
    }
    return enhance_fusion(src, dst, p, stream);
}

}  // namespace imageFiltering
}  // namespace zorv

// ------------------------------------------------------------------ colour constancy

void correct_color(const ZorvImage& src, int p, int m, ZorvImage& dst, const ZorvStream& stream) {
    namespace al = zorv::arithmeticLogical;
    if (!src.isInitialized() || src.channels() != 3) return;

    // Means of order p of the floored powers.
    ZorvImage power;
    if (al::pow(src, static_cast<Zorv64f>(p), power, stream) != ZORV_SUCCESS) return;
    if (al::floor(power, power, stream) != ZORV_SUCCESS) return;
    ZorvScalar sum;
    if (zorv::imageStatistics::sum(power, sum, stream) != ZORV_SUCCESS) return;
    const long long pixels = static_cast<long long>(src.width()) * src.height();
    const float P = static_cast<float>(pixels);
    const float invP = static_cast<float>(1.0 / p);
    float e[3];
    for (int c = 0; c < 3; ++c) e[c] = powf(static_cast<float>(sum[c]) / P, invP);

    // Largest of three; a NaN operand is passed over.
    auto largest = [](float a, float b, float c) { return fmaxf(fmaxf(a, b), c); };
    float g[3];
    switch (m) {
        case 0: {
            const float k = (e[0] + e[1] + e[2]) / 3.f;
            for (int c = 0; c < 3; ++c) g[c] = k / e[c];
            break;
        }
        case 1: {
            const float k = largest(e[0], e[1], e[2]);
            for (int c = 0; c < 3; ++c) g[c] = k / e[c];
            break;
        }
        case 2: {
            const float n = sqrtf(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            float en[3];
            for (int c = 0; c < 3; ++c) en[c] = e[c] / n;
            const float k = largest(en[0], en[1], en[2]);
            for (int c = 0; c < 3; ++c) g[c] = k / en[c];
            break;
        }
        default:
            for (int c = 0; c < 3; ++c) g[c] = e[c];
            break;
    }
    // Channel c is scaled by its own gain.  The multiplication addresses
    // both images with one pitch, so an empty dst is given the source's.
    if (!dst.isInitialized()) {
        int depth = 0, channels = 0;
        zorv::getParameters(src.type(), depth, channels);
        if (dst.create(src.width(), src.height(), src.pitch(), depth, channels) != ZORV_SUCCESS) return;
    }
    const ZorvScalar multiple(static_cast<Zorv64f>(g[0]), static_cast<Zorv64f>(g[1]), static_cast<Zorv64f>(g[2]));
    (void)al::multiply(src, multiple, dst, stream);
}
