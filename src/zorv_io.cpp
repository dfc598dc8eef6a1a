// Image files: zorv::io::loadImage, zorv::io::saveImage and the file-name
// create and constructor of ZorvImage.
//
// The codecs are OpenCV's.  These functions were first written against the
// legacy C interface (cvLoadImage, cvCreateImage, cvSaveImage,
// cvReleaseImage, with IplImage host buffers); OpenCV 4 keeps only the C++
// one, which takes the same flags and decides the formats the same way:
//   cvLoadImage(name, flag)        -> cv::imread(name, flag), the orientation
//                                     stored in EXIF data not applied (the
//                                     legacy loader never rotated)
//   cvCreateImage(size, depth, n)  -> cv::Mat(height, width, CV_MAKETYPE(depth, n))
//   IplImage::imageData/widthStep  -> cv::Mat::data / cv::Mat::step
//   cvSaveImage(name, image, 0)    -> cv::imwrite(name, mat), no parameters
//   cvReleaseImage                 -> the cv::Mat going out of scope
// IPL depths 8, 16, 32 and 64 are CV_8U, CV_16U, CV_32F and CV_64F; the
// signed IPL depths are CV_8S, CV_16S and CV_32S.
#include <climits>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "zorvCore.h"
#include "zorvio.h"

namespace {

// The reading flag of each load type; anything else reads unchanged.
int readFlag(ZorvLoadType loadType) {
    switch (loadType) {
        case ZORV_LOAD_IMAGE_GRAYSCALE: return cv::IMREAD_GRAYSCALE;
        case ZORV_LOAD_IMAGE_COLOR: return cv::IMREAD_COLOR;
        case ZORV_LOAD_IMAGE_GRAYSCALE_KEEP_DEPTH: return cv::IMREAD_ANYDEPTH;
        case ZORV_LOAD_IMAGE_COLOR_KEEP_DEPTH: return cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR;
        default: return cv::IMREAD_UNCHANGED;
    }
}

// A file name the codecs can be given: not empty, and without a NUL byte,
// which would end the name where the file system reads it and so name
// another file than the caller's.
bool usableName(const std::string& fileName) {
    return !fileName.empty() && fileName.find('\0') == std::string::npos;
}

// Reads a file; an empty matrix when it cannot be read or the name is not
// usable.
cv::Mat readFile(const std::string& fileName, ZorvLoadType loadType) {
    if (!usableName(fileName)) return cv::Mat();
    int flag = readFlag(loadType);
    if (flag != cv::IMREAD_UNCHANGED) flag |= cv::IMREAD_IGNORE_ORIENTATION;
    try {
        return cv::imread(fileName, flag);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

// The depth argument of ZorvImage::create for a matrix depth; 0 for the
// signed and half-float depths, which have no unsigned or float image type.
int depthOfMat(int cvDepth) {
    switch (cvDepth) {
        case CV_8U: return 8;
        case CV_16U: return 16;
        case CV_32F: return 32;
        case CV_64F: return 64;
        default: return 0;
    }
}

// The matrix depth of an image depth (unsigned or float); -1 for none.
int matDepthOf(int depth) {
    switch (depth) {
        case 8: return CV_8U;
        case 16: return CV_16U;
        case 32: return CV_32F;
        case 64: return CV_64F;
        default: return -1;
    }
}

// Checks in the order of ZorvImage::create: size, channels, depth.
ZorvStatus loadableShape(const cv::Mat& m) {
    if (m.cols < 1 || m.rows < 1) return ZORV_INVALID_ARG_ERROR;
    if (m.channels() < 1 || m.channels() > 4) return ZORV_CHANNEL_NOT_SUPPORTED_ERROR;
    if (depthOfMat(m.depth()) == 0) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (m.step[0] > static_cast<size_t>(INT_MAX)) return ZORV_INVALID_ARG_ERROR;
    return ZORV_SUCCESS;
}

// Creates an empty image from the loaded pixels and uploads them; on any
// failure the image is left empty.
ZorvStatus createFrom(ZorvImage& img, const cv::Mat& m) {
    ZorvStatus st = loadableShape(m);
    if (st != ZORV_SUCCESS) return st;
    st = img.create(m.cols, m.rows, depthOfMat(m.depth()), m.channels());
    if (st != ZORV_SUCCESS) return st;
    st = img.upload(m.data, static_cast<int>(m.step[0]));
    if (st != ZORV_SUCCESS) img.release();
    return st;
}

}  // namespace

// ---------------------------------------------------------------- ZorvImage

ZorvImage::ZorvImage(const std::string& fileName, ZorvLoadType loadType) {
    reset();
    create(fileName, loadType);
}

// An allocated image keeps its buffer, as every create does; it receives the
// file's pixels only when it has the file's exact size and type, since its
// rows would otherwise be filled from outside the loaded pixels.
ZorvStatus ZorvImage::create(const std::string& fileName, ZorvLoadType loadType) {
    const cv::Mat m = readFile(fileName, loadType);
    if (m.empty()) return ZORV_INVALID_ARG_ERROR;
    if (!_init) return createFrom(*this, m);
    if (loadableShape(m) != ZORV_SUCCESS || _signed || m.cols != _width || m.rows != _height ||
        m.channels() != _channels || depthOfMat(m.depth()) != _depth)
        return ZORV_NOT_SUPPORTED_MODE_ERROR;
    return upload(m.data, static_cast<int>(m.step[0]));
}

// ---------------------------------------------------------------- zorv::io

namespace zorv {
namespace io {

ZorvImage loadImage(const std::string& fileName, ZorvLoadType loadType) {
    const cv::Mat m = readFile(fileName, loadType);
    if (m.empty()) throw "Image Not Found";
    ZorvImage img;
    createFrom(img, m);
    return img;
}

ZorvStatus saveImage(ZorvImage& image, const std::string& fileName) {
    if (!image.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (image.isSigned()) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
    if (!usableName(fileName)) return ZORV_INVALID_ARG_ERROR;
    try {
        cv::Mat host;
        if (image.type() == ZORV_32FC1 || image.type() == ZORV_32FC3) {
            // Float data in [0, 1] is written as 8-bit.
            ZorvImage tmp;
            const ZorvStatus st = image.convertTo(tmp, 8, 255.0f, 0.0f, ZorvStream(false));
            if (st != ZORV_SUCCESS) return st;
            host.create(tmp.height(), tmp.width(), CV_MAKETYPE(CV_8U, tmp.channels()));
            const ZorvStatus dl = tmp.download(host.data, static_cast<int>(host.step[0]));
            if (dl != ZORV_SUCCESS) return dl;
        } else {
            const int depth = matDepthOf(image.depth());
            if (depth < 0) return ZORV_DEPTH_NOT_SUPPORTED_ERROR;
            host.create(image.height(), image.width(), CV_MAKETYPE(depth, image.channels()));
            const ZorvStatus dl = image.download(host.data, static_cast<int>(host.step[0]));
            if (dl != ZORV_SUCCESS) return dl;
        }
        return cv::imwrite(fileName, host) ? ZORV_SUCCESS : ZORV_UNKNOWN_ERROR;
    } catch (const cv::Exception&) {
        // The codec refused: no writer for the extension, or a channel count
        // or depth the format cannot take.
        return ZORV_UNKNOWN_ERROR;
    }
}

}  // namespace io
}  // namespace zorv
