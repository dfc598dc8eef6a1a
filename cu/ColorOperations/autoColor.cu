// Automatic colour balance: the three channel means decide weights of input
// channel 1 added to the identity matrix, applied with channelMix.  Both
// steps run on the legacy default stream.
#include "colorInternal.h"
#include "zorvco.h"
#include "zorvis.h"

namespace zorv {
namespace colorOperations {

ZorvStatus autoColor(const ZorvImage& src, ZorvImage& dst, const ZorvStream& stream) {
    if (!src.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src.channels() != 3) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    (void)__zorvStream(stream);   // the work below is on the default stream
    if (dst.isInitialized()) {
        if (!zorv::color::sameShape(src, dst)) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    } else {
        dst.create(src.width(), src.height(), zorv::color::depthArg(src), src.channels());   // channelMix reports
    }

    float c_mix[12] = {1, 0, 0, 0,  //
                       0, 1, 0, 0,  //
                       0, 0, 1, 0};
    ZorvScalar means;
    zorv::imageStatistics::mean(src, means, ZorvStream(false));   // a failure leaves zeros: no change
    const float m0 = static_cast<float>(means[0]), m1 = static_cast<float>(means[1]),
                m2 = static_cast<float>(means[2]);
    float* m = c_mix;   // m[4 * row + column]
    if (m0 <= m1 && m1 >= m2) {
        m[4 * 2 + 1] += (m1 - m2) / 255.f;
        m[4 * 0 + 1] += (m1 - m0) / 255.f;
    } else if (m1 <= m2 && m0 <= m2) {
        m[4 * 0 + 1] += (m2 - m0) / 255.f;
        m[4 * 1 + 1] += (m2 - m1) / 255.f;
    } else if (m0 >= m1 && m0 >= m2) {
        m[4 * 1 + 1] += (m0 - m1) / 255.f;
        m[4 * 2 + 1] += (m0 - m2) / 255.f;
    }
    return channelMix(src, dst, c_mix, ZorvStream(false));
}

}  // namespace colorOperations
}  // namespace zorv
