// The v210 layout shared by the three v210 conversions.
//
// A v210 row of a w-pixel frame holds ceil(w / 6) groups of four 32-bit
// words; each word holds three 10-bit samples in bits 0-9, 10-19 and 20-29,
// and a group holds the twelve samples of six pixels in the order
// Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 Cb2 Y4 Cr2 Y5 (two samples a pixel).  A 4:2:2
// row holds the same samples, one 16-bit element each.  Rows are packed and
// unpacked one by one at each image's own pitch; samples past a row's count
// pack as 0 and are not unpacked.
#pragma once

#include "zorvInternals.h"

namespace zorv {
namespace v210 {

inline int groupsPerRow(int width) { return static_cast<int>((static_cast<long long>(width) + 5) / 6); }
inline long long rowBytes(int width) { return 16LL * groupsPerRow(width); }

// A v210 image's row pitch in bytes serves rows of `width` pixels: it holds
// the row's groups and keeps every word aligned.
inline bool pitchServes(long long pitch, int width) { return pitch >= rowBytes(width) && pitch % 4 == 0; }

// A v210 image serves `height` rows of `width` pixels: as many rows, each
// holding the groups within its own bytes, at an aligned pitch.
inline bool imageServes(const ZorvImage& img, int width, int height) {
    const int bytes = (img.depth() < 0 ? -img.depth() : img.depth()) / 8;
    const long long row = static_cast<long long>(img.width()) * img.channels() * bytes;
    return img.height() >= height && row >= rowBytes(width) && pitchServes(img.pitch(), width);
}

// A sample as a 10-bit field: values above 1023 are clamped, so that they
// cannot spill into the neighbouring fields or bits 30-31.
ZORV_HD ZORV_INLINE Zorv32u field(Zorv16u s) { return s > 1023 ? 1023u : static_cast<Zorv32u>(s); }

}  // namespace v210
}  // namespace zorv

// The packing body of both packers: thread (g, y) packs group g of row y
// from samples 12g to 12g + 11 of the 4:2:2 row; samples at or past
// `samples` pack as 0.  Pitches in elements (16-bit samples, 32-bit words).
struct k422_v210 {
    const Zorv16u* in;
    Zorv32u* raw;
    int groups, height, inPitch, rawPitch, samples;

    ZORV_HD void operator()(const ZorvThread& t) const {
        const int g = t.x(), y = t.y();
        if (g >= groups || y >= height) return;
        const Zorv16u* s = in + static_cast<long long>(y) * inPitch;
        Zorv32u* w = raw + static_cast<long long>(y) * rawPitch + 4LL * g;
        for (int k = 0; k < 4; ++k) {
            Zorv32u word = 0;
            for (int j = 0; j < 3; ++j) {
                const int i = 12 * g + 3 * k + j;
                if (i < samples) word |= zorv::v210::field(s[i]) << (10 * j);
            }
            w[k] = word;
        }
    }
};

namespace zorv {
namespace v210 {

// Packs `height` rows of `width` pixels; pitches in bytes (the v210 pitch a
// multiple of 4).
inline ZorvStatus pack(const Zorv16u* in, int inPitch, int samples, Zorv32u* raw, int rawPitch, int width, int height,
                       zorvStream_t stream) {
    const dim3 block(16, 16);
    const int groups = groupsPerRow(width);
    return __zorvLaunch(__zorvGetGrid(groups, height, block), block, stream,
                        k422_v210{in, raw, groups, height, inPitch / 2, rawPitch / 4, samples});
}

}  // namespace v210
}  // namespace zorv
