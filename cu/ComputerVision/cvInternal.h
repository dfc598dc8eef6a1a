// Helpers shared by the vision sources: returning the first failed step, and
// byte fills on the default stream whose failure is reported.
#pragma once

#include <cstddef>

#include "zorvCore.h"
#include "zorvRuntime.h"

// Evaluates a step; a status other than success ends the calling function
// with it.
#define ZORV_CV_TRY(call)                            \
    do {                                             \
        const ZorvStatus status_ = (call);           \
        if (status_ != ZORV_SUCCESS) return status_; \
    } while (0)

namespace zorv {
namespace cvinternal {

// Every byte of the image's rows set to `value` on the default stream (a
// float image of zeros, an 8-bit image of a constant): what ZorvImage::set
// queues for these values, with a failed fill reported as ZORV_MEMSET_ERR.
inline ZorvStatus fillBytes(ZorvImage& img, int value) {
    if (!img.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    const std::size_t row = static_cast<std::size_t>(img.width()) * img.channels() * (img.depth() / 8);
    return zorv::rt::memset2DAsync(img.ptr(), static_cast<std::size_t>(img.pitch()), value, row,
                                   static_cast<std::size_t>(img.height()), nullptr) == zorv::rt::Error::Success
               ? ZORV_SUCCESS
               : ZORV_MEMSET_ERR;
}

}  // namespace cvinternal
}  // namespace zorv
