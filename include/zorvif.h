// zorvif.h - image filtering: convolution, gradients, rank filters and
// underwater image enhancement.
#pragma once

#include "zorvDefs.h"
#include "zorvCore.h"

// ===== underwater
namespace zorv {
namespace imageFiltering {

// Underwater enhancement of a ZORV_8UC3 image: a colour compensation that
// mixes a share of channel 1 (green) into the other channels, chosen from
// the three channel means, then a per-channel contrast stretch between the
// levels that cut 1.01 % of the pixels at the dark end and 3.01 % (channels
// 0 and 1) or 1.01 % (channel 2) at the bright end.  A channel without two
// distinct cut levels becomes 127.  Channels are taken in memory order for
// BGR images (and every order but RGB); an RGB image's channel 0 is its red.
// dst has the source's size and type (created with the source's channel
// order when empty); dst may be src.  `p` is not used.
// The means and the mixing run on the legacy default stream and the call
// waits for the means and the stretch's histograms; the rest is queued on
// `stream`.  Returns the status of the first step that fails.
ZORV_EXPORT ZorvStatus underwaterFilter(const ZorvImage& src, ZorvImage& dst, ZorvEnhancementParams p,
                                        const ZorvStream& stream);

}  // namespace imageFiltering
}  // namespace zorv

// The two stages of underwaterFilter, for callers that want one of them.
// enhance_fusion: compensation, then stretch_contrast of the compensated
// image into output (checks no arguments of its own; underwaterFilter does).
ZORV_EXPORT ZorvStatus enhance_fusion(const ZorvImage& input, ZorvImage& output, ZorvEnhancementParams p,
                                      const ZorvStream& stream);
// The per-channel contrast stretch of an 8UC3 image into dst, reporting
// nothing (a refused step leaves dst unwritten).  The means are not used.
ZORV_EXPORT void stretch_contrast(const ZorvImage& src_g, ZorvImage& dst, float meanB, float meanG, float meanR,
                                  const ZorvStream& stream);

// Grey-world family colour constancy: channel estimates e_c, the means of
// order p of floor(sample^p) over channels 0, 1, 2 of a three-channel image,
// give gains g_c by mode m (0: mean of the estimates / e_c; 1: largest
// estimate / e_c; 2: the same on the estimates normalised to unit length;
// any other m: g_c = e_c), and dst = src with channel c multiplied by g_c
// (zorv::arithmeticLogical::multiply with a scalar: an empty dst gets the
// source's type, results clamped to it).  Reports nothing; a source that is
// not a three-channel image, or a step that fails, leaves dst unwritten.
ZORV_EXPORT void correct_color(const ZorvImage& src, int p, int m, ZorvImage& dst, const ZorvStream& stream);
// ===== end of underwater
