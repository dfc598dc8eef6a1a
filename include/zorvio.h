// zorvio.h - image files (zorv::io) and on-screen display.
//
// Files are read and written with OpenCV's image codecs, which pick the
// format from the file's contents when reading and from the file name's
// extension when writing (PNG, JPEG, TIFF, BMP, PNM, WebP, OpenEXR, Radiance
// HDR, as the installed OpenCV supports them).  Pixels pass through host
// memory: loading ends with a synchronous upload, saving starts with a
// synchronous download, both on the default stream.
#pragma once

#include <string>

#include "zorvDefs.h"
#include "zorvCore.h"

namespace zorv {
namespace io {

// Reads an image file.  loadType:
//   ZORV_LOAD_IMAGE_DEFAULT               as stored (alpha and depth kept)
//   ZORV_LOAD_IMAGE_GRAYSCALE             converted to 8-bit gray
//   ZORV_LOAD_IMAGE_COLOR                 converted to 8-bit BGR
//   ZORV_LOAD_IMAGE_GRAYSCALE_KEEP_DEPTH  gray, depth as stored
//   ZORV_LOAD_IMAGE_COLOR_KEEP_DEPTH      colour and depth as stored
// any other value reads as ZORV_LOAD_IMAGE_DEFAULT.  Colour comes as BGR (3
// channels) or BGRA (4), the channel orders create() gives.  Unsigned 8- and
// 16-bit, float and double files are read; a file with signed samples gives
// an empty image, and so does a failed allocation or upload.
// Throws the string constant "Image Not Found" (a const char*) when the file
// cannot be read, and for an empty name or one containing a NUL byte.  The
// file-name create of ZorvImage returns ZORV_INVALID_ARG_ERROR in those
// cases, and the file-name constructor leaves the image empty.
ZORV_EXPORT ZorvImage loadImage(const std::string& fileName, ZorvLoadType loadType);

// Writes an image file in the format of the file name's extension.
// ZORV_32FC1 and ZORV_32FC3 images are written as 8-bit, each sample
// saturate(value x 255), so float data is expected in [0, 1]; every other
// type is handed to the codec as it is (the codec may convert what its
// format cannot hold).  Returns ZORV_IMAGE_NOT_INITIALIZED for an empty
// image, ZORV_DEPTH_NOT_SUPPORTED_ERROR for signed samples,
// ZORV_INVALID_ARG_ERROR for an empty file name or one containing a NUL
// byte (nothing is written), the status of
// the conversion or download when one fails, and ZORV_UNKNOWN_ERROR when the
// codec refuses (unknown extension, a channel count or depth the format
// cannot take, a file that cannot be written).
ZORV_EXPORT ZorvStatus saveImage(ZorvImage& image, const std::string& fileName);

}  // namespace io

// ------------------------------------------------------------------ display
// Windows of OpenCV's window system.  Before the first window is made, the
// platform it would start is tried: an X display (Qt's xcb platform, the
// default) must accept a connection with the display name and authority of
// DISPLAY and XAUTHORITY; Qt's offscreen and minimal platforms need
// nothing; any other QT_QPA_PLATFORM is refused.  Without a window system
// the three functions open nothing and never end the process: createWindow
// and showImage return ZORV_UNKNOWN_ERROR and waitKeyPress returns -1 at
// once.  Once a window has been made the window system stays in use,
// whatever the environment says later.

// A named window: resizable by the user when flag is true, sized to the image
// when false.
ZORV_EXPORT ZorvStatus createWindow(const std::string& name, bool flag);
// Downloads the image (waiting for the device) and shows it in the named
// window, creating the window when there is none.  Unsigned 8- and 16-bit,
// float and double images with 1, 3 (BGR) or 4 (BGRA) channels; 16-bit
// samples are shown divided by 256, float ones multiplied by 255.
// ZORV_IMAGE_NOT_INITIALIZED for an empty image,
// ZORV_CHANNEL_NOT_SUPPORTED_ERROR for 2 channels,
// ZORV_DEPTH_NOT_SUPPORTED_ERROR for signed samples and
// ZORV_TYPE_NOT_SUPPORTED_ERROR for an image without a pixel type; nothing
// is opened then.  A failed download is returned and nothing is shown.
ZORV_EXPORT ZorvStatus showImage(const std::string& name, const ZorvImage& image);
// Waits up to delay milliseconds (0: without limit) for a key in one of the
// windows; the key's code, or -1 when none was pressed.
ZORV_EXPORT int waitKeyPress(int delay);

}  // namespace zorv
