// First steps with libzorv: describe the device, create images in device
// memory, copy them, and read their properties.
#include <cstdio>

#include "zorvCore.h"

int main() {
    ZorvDeviceProperties props;
    if (zorv::device::getDeviceProperties(zorv::device::getCurentDevice(), props) == ZORV_SUCCESS)
        std::printf("device: %s, %d multiprocessors\n", props.name, props.multiProcessorCount);

    const int width = 64, height = 48;
    ZorvImage src(width, height, ZORV_8UC3);
    if (!src.isInitialized()) {
        std::printf("could not allocate a %d x %d image on the device\n", width, height);
        return 1;
    }
    std::printf("created %d x %d, type %d, %d channels, pitch %d bytes\n", src.width(), src.height(),
                static_cast<int>(src.type()), src.channels(), src.pitch());

    ZorvImage copy(src);   // deep copy on the device
    zorv::device::syncCurrentDevice();
    std::printf("copy: %d x %d, same type: %s, own buffer: %s\n", copy.width(), copy.height(),
                copy.type() == src.type() ? "yes" : "no", copy.ptr() != src.ptr() ? "yes" : "no");
    std::printf("release: %s\n", zorvStatusString(copy.release()));
    return 0;
}
