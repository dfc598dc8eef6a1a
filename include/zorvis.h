// zorvis.h - image statistics: minimum, maximum, both, mean, mean and
// standard deviation (also under a mask), sum, L2 norm, count in range and
// the image histogram.
//
// Every reduction waits for its result: when it returns ZORV_SUCCESS (or
// ZORV_MEMFREE_ERR) the values are in host memory.  Results are per channel
// in the order of the samples in memory; a one-channel source writes
// element 0 only, a three-channel source elements 0 to 2.
//
// Threads: each reduction queues its work on its own stream only and waits
// for that stream, so host threads may reduce their own images on their own
// streams at once; a result scalar must not be shared between two calls
// running together.
#pragma once

#include "zorvCore.h"

namespace zorv {
namespace imageStatistics {

ZORV_EXPORT ZorvStatus min(const ZorvImage& src, ZorvScalar& minValue, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus max(const ZorvImage& src, ZorvScalar& maxValue, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus minMax(const ZorvImage& src, ZorvScalar& minValue, ZorvScalar& maxValue,
                              const ZorvStream& stream);
ZORV_EXPORT ZorvStatus mean(const ZorvImage& src, ZorvScalar& meanValue, const ZorvStream& stream);
// The standard deviation divides by the number of pixels taken.
ZORV_EXPORT ZorvStatus meanStdDev(const ZorvImage& src, ZorvScalar& meanValue, ZorvScalar& stdDevValue,
                                  const ZorvStream& stream);
// Pixels whose mask byte is non-zero; the mask is ZORV_8UC1 and at least the
// source's size.  No selected pixel gives mean 0 and deviation 0.
ZORV_EXPORT ZorvStatus meanStdDev(const ZorvImage& src, ZorvScalar& meanValue, ZorvScalar& stdDevValue,
                                  const ZorvImage& mask, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus sum(const ZorvImage& src, ZorvScalar& sumValue, const ZorvStream& stream);
ZORV_EXPORT ZorvStatus norm(const ZorvImage& src, ZorvScalar& normValue, const ZorvStream& stream);
// Samples v of channel i with rangeMin[i] <= v <= rangeMax[i] (8-bit and float sources).
ZORV_EXPORT ZorvStatus countInRange(const ZorvImage& src, ZorvScalar& count, const ZorvScalar& rangeMin,
                                    const ZorvScalar& rangeMax, const ZorvStream& stream);
// 256 counters per channel of an 8-bit one- or three-channel image; an
// unallocated histogram is created in host memory.  Device histograms add
// up over calls; host histograms receive fresh counts.
ZORV_EXPORT ZorvStatus calcHist(const ZorvImage& src, ZorvHistogram& hist, const ZorvStream& stream);

}  // namespace imageStatistics
}  // namespace zorv

// ---------------------------------------------------------------- lower-level functions
// Raw device pointers, pitch in bytes, channels 1 or 3; the results (channels
// doubles per array) are on the host when the function returns.
template <int channels>
ZORV_EXPORT ZorvStatus zorv_min_8u(Zorv8u* pSrc, Zorv64f* minVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                   zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_min_16u(Zorv16u* pSrc, Zorv64f* minVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_min_32f(Zorv32f* pSrc, Zorv64f* minVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_max_8u(Zorv8u* pSrc, Zorv64f* maxVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                   zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_max_16u(Zorv16u* pSrc, Zorv64f* maxVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_max_32f(Zorv32f* pSrc, Zorv64f* maxVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_minMax_8u(Zorv8u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height,
                                      int pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_minMax_16u(Zorv16u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height,
                                       int pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_minMax_32f(Zorv32f* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height,
                                       int pitch, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_minMax_8uC1(Zorv8u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height,
                                        int pitch, zorvStream_t stream);
ZORV_EXPORT ZorvStatus zorv_minMax_8uC3(Zorv8u* pSrc, Zorv64f* minVal, Zorv64f* maxVal, int width, int height,
                                        int pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_8u(Zorv8u* pSrc, Zorv64f* meanVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_16u(Zorv16u* pSrc, Zorv64f* meanVal, Zorv32s width, Zorv32s height,
                                     Zorv32s pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_32f(Zorv32f* pSrc, Zorv64f* meanVal, Zorv32s width, Zorv32s height,
                                     Zorv32s pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_sum_8u(Zorv8u* pSrc, Zorv64f* sumVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                   zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_sum_16u(Zorv16u* pSrc, Zorv64f* sumVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_sum_32f(Zorv32f* pSrc, Zorv64f* sumVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_norm_8u(Zorv8u* pSrc, Zorv64f* normVal, Zorv32s width, Zorv32s height, Zorv32s pitch,
                                    zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_norm_16u(Zorv16u* pSrc, Zorv64f* normVal, Zorv32s width, Zorv32s height,
                                     Zorv32s pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_norm_32f(Zorv32f* pSrc, Zorv64f* normVal, Zorv32s width, Zorv32s height,
                                     Zorv32s pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_stdev_8u(Zorv8u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width,
                                          Zorv32s height, Zorv32s pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_stdev_16u(Zorv16u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width,
                                           Zorv32s height, Zorv32s pitch, zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_stdev_32f(Zorv32f* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width,
                                           Zorv32s height, Zorv32s pitch, zorvStream_t stream);
// The mask covers width x height (8-bit, row pitch maskPitch bytes).
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_stdev_8u_masked(Zorv8u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width,
                                                 Zorv32s height, Zorv32s pitch, Zorv8u* mask, Zorv32s maskPitch,
                                                 zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_stdev_16u_masked(Zorv16u* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width,
                                                  Zorv32s height, Zorv32s pitch, Zorv8u* mask, Zorv32s maskPitch,
                                                  zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_mean_stdev_32f_masked(Zorv32f* pSrc, Zorv64f* mean, Zorv64f* stDev, Zorv32s width,
                                                  Zorv32s height, Zorv32s pitch, Zorv8u* mask, Zorv32s maskPitch,
                                                  zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_countInRange_8u(Zorv8u* src, ZorvScalar& count, int width, int height, int pitch,
                                            const ZorvScalar& rangeMin, const ZorvScalar& rangeMax,
                                            zorvStream_t stream);
template <int channels>
ZORV_EXPORT ZorvStatus zorv_countInRange_32f(Zorv32f* src, ZorvScalar& count, int width, int height, int pitch,
                                             const ZorvScalar& rangeMin, const ZorvScalar& rangeMax,
                                             zorvStream_t stream);

// Histogram counting (channels 1 or 3, pitch in bytes, hist allocated with at
// least 256 x channels bins).  Device histograms are counted into directly;
// host ones through a zeroed device buffer and a copy back, waited for.
ZORV_EXPORT ZorvStatus zorv_get_hist_8u(Zorv8u* src, ZorvHistogram& hist, const int width, const int height,
                                        const int pitch, const int channels, zorvStream_t stream);
