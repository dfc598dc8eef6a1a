// Image files with libzorv: load the bundled scene, build a washed-out
// version and its negative with image operators, save both, read the first
// back and check it against the same arithmetic done on the host.
//
//   zorv_load_save [output.png [input image]]
//
// The output defaults to /tmp/zorv_load_save.png; the negative is written
// beside it with "_negative" before the extension.
#include <cstdio>
#include <string>
#include <vector>

#include "zorvCore.h"
#include "zorvio.h"

#ifndef ZORV_EXAMPLE_DATA
#define ZORV_EXAMPLE_DATA "examples/data"
#endif

int main(int argc, char** argv) {
    const std::string output = argc > 1 ? argv[1] : "/tmp/zorv_load_save.png";
    const std::string input = argc > 2 ? argv[2] : std::string(ZORV_EXAMPLE_DATA) + "/scene.png";

    ZorvImage scene;
    try {
        scene = zorv::io::loadImage(input, ZORV_LOAD_IMAGE_COLOR);
    } catch (const char* what) {
        std::printf("%s: %s\n", input.c_str(), what);
        return 1;
    }
    if (!scene.isInitialized()) {
        std::printf("%s: could not be placed in device memory\n", input.c_str());
        return 1;
    }
    std::printf("loaded %s: %d x %d, %d channels\n", input.c_str(), scene.width(), scene.height(), scene.channels());

    // Operators run on the default stream and return new images: halve the
    // contrast and lift the shadows, and take the negative.
    ZorvImage washed = scene / 2 + 100;
    ZorvImage negative = ~scene;

    ZorvStatus st = zorv::io::saveImage(washed, output);
    std::printf("save %s: %s\n", output.c_str(), zorvStatusString(st));
    if (st != ZORV_SUCCESS) return 1;
    // "_negative" goes before the extension of the file name, if it has one.
    const std::size_t slash = output.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = output.rfind('.');
    if (dot == std::string::npos || dot <= base) dot = output.size();
    const std::string negName = output.substr(0, dot) + "_negative" + output.substr(dot);
    st = zorv::io::saveImage(negative, negName);
    std::printf("save %s: %s\n", negName.c_str(), zorvStatusString(st));

    // Read the file back and compare with the host: x / 2 is x times 0.5
    // truncated, then 100 is added with saturation at 255.
    ZorvImage reread(output, ZORV_LOAD_IMAGE_COLOR);
    const int rowBytes = scene.width() * scene.channels();
    std::vector<Zorv8u> original(static_cast<size_t>(rowBytes) * scene.height());
    std::vector<Zorv8u> written(original.size());
    if (!reread.isInitialized() || scene.download(original.data(), rowBytes) != ZORV_SUCCESS ||
        reread.download(written.data(), rowBytes) != ZORV_SUCCESS) {
        std::printf("could not read %s back\n", output.c_str());
        return 1;
    }
    size_t mismatches = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        const int v = original[i] / 2 + 100;
        mismatches += written[i] != (v > 255 ? 255 : v);
    }
    std::printf("read back %s: %zu samples, %zu mismatches\n", output.c_str(), written.size(), mismatches);
    return mismatches == 0 ? 0 : 1;
}
