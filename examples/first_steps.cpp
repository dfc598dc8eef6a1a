// First steps with libzorv: upload a host buffer into a device image, add a
// constant on a stream, convert to float, read statistics and download the
// result, checking each step against the host.
#include <cstdio>
#include <vector>

#include "zorvCore.h"
#include "zorval.h"
#include "zorvde.h"
#include "zorvis.h"

// Uses one host buffer as both upload source and reference. The exit status is 1 when the image
// cannot be allocated or a downloaded sample differs; other statuses are only printed.
int main() {
    ZorvDeviceProperties props;
    if (zorv::device::getDeviceProperties(zorv::device::getCurentDevice(), props) == ZORV_SUCCESS)
        std::printf("device: %s, %d multiprocessors\n", props.name, props.multiProcessorCount);

    const int width = 64, height = 48;
    std::vector<Zorv8u> host(static_cast<size_t>(width) * height * 3);
    // Values stay in 0..199, and a few pass 195 so that adding 60 saturates: i = 28 gives 199,
    // then 259, stored as 255.
    for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<Zorv8u>((i * 7 + 3) % 200);

    ZorvImage src(width, height, ZORV_8UC3);
    // A constructor returns no status, so a failed allocation shows only here.
    if (!src.isInitialized()) {
        std::printf("could not allocate a %d x %d image on the device\n", width, height);
        return 1;
    }
    std::printf("created %d x %d, %d channels, pitch %d bytes\n", src.width(), src.height(), src.channels(),
                src.pitch());
    // Host rows are tightly packed at 192 bytes, whatever the device pitch is.
    std::printf("upload: %s\n", zorvStatusString(src.upload(host.data(), width * 3)));

    ZorvStream stream(true);
    ZorvImage brighter, asFloat;
    ZorvStatus st = zorv::arithmeticLogical::add(src, 60.0, brighter, stream);   // saturates at 255
    std::printf("add 60: %s\n", zorvStatusString(st));
    st = brighter.convertTo(asFloat, ZORV_32FC3, 1.0f / 255, 0.0f, stream);
    std::printf("convert to float: %s\n", zorvStatusString(st));

    ZorvScalar mean;
    st = zorv::imageStatistics::mean(brighter, mean, stream);   // waits for its result
    std::printf("mean per channel: %.3f %.3f %.3f (%s)\n", mean[0], mean[1], mean[2], zorvStatusString(st));

    std::vector<Zorv8u> back(host.size());
    // The download and the final get are not given this stream, so its queued work must finish
    // first.
    stream.sync();
    st = brighter.download(back.data(), width * 3);
    size_t mismatches = 0;
    double expectMean[3] = {0, 0, 0};
    for (size_t i = 0; i < host.size(); ++i) {
        // The sum is an int, so it can exceed 255 before the clamp.
        const int v = host[i] + 60 > 255 ? 255 : host[i] + 60;
        mismatches += back[i] != v;
        // Samples are interleaved, so i % 3 is the channel.
        expectMean[i % 3] += v;
    }
    std::printf("download: %s; checked %zu samples, %zu mismatches\n", zorvStatusString(st), host.size(), mismatches);
    for (int c = 0; c < 3; ++c) expectMean[c] /= static_cast<double>(width) * height;
    std::printf("host mean per channel: %.3f %.3f %.3f\n", expectMean[0], expectMean[1], expectMean[2]);
    // Sample 1359 is 116 on the host, so about 176 / 255 = 0.6902 is expected.
    std::printf("float sample (5, 7): %.4f\n", asFloat.get(5, 7, 0));
    return mismatches == 0 ? 0 : 1;
}
