// Status messages and the pixel-type mappings.
#include "zorvDefs.h"
#include "zorvInternals.h"

namespace {

// Indexed by status + 27, for statuses -27 .. 0; null entries fall back.
const char* const kStatusText[28] = {
    "ZORV: Failed To Unregister Host Memory",                                   // -27
    "ZORV: Failed To Register Host Memory",                                     // -26
    "ZORV: Specified Image Depth Not Supported For Current Operation",          // -25
    nullptr,                                                                    // -24
    "ZORV: Specified Number Of Channels Not Supported For Current Operation",   // -23
    "ZORV: NPP Function Call Failed",                                           // -22
    "ZORV: Internal Function Calling Failed",                                   // -21
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,              // -20 .. -14
    "ZORV: Texture Unbinding Failed",                                           // -13
    "ZORV: Texture Binding Failed",                                             // -12
    "ZORV: Failed To Release Device Array",                                     // -11
    "ZORV: Failed To Release Device Memory",                                    // -10
    "ZORV: Memory Copy Failed",                                                 // -9
    "ZORV: Memory Copy From Host To Device Symbol Failed",                      // -8
    "ZORV: Memory Copy From Device To Device Array Failed",                     // -7
    "ZORV: Memory Copy From Device To Device Failed",                           // -6
    "ZORV: Memory Copy From Device To Host Failed",                             // -5
    "ZORV: Memory Copy From Host To Device Failed",                             // -4
    "ZORV: Device Memset Failed",                                               // -3
    "ZORV: Device Array Allocation Failed",                                     // -2
    "ZORV: Device Memory Allocation Failed",                                    // -1
    "ZORV: No Error",                                                           // 0
};

// The fallback for a value outside the table and for the null gaps inside it.
const char kUnknown[] = "ZORV: Unknown Error";

}  // namespace

// Looks the message up by shifting the status into the table: -27 becomes index 0 and 0 becomes
// index 27. The returned text has static storage, so callers keep the pointer freely and must not
// free it.
const char* zorvStatusString(ZorvStatus status) {
    const int s = static_cast<int>(status);
    // The range test has to come before the lookup, since s + 27 is used as an index unchecked.
    if (s < -27 || s > 0) return kUnknown;
    const char* text = kStatusText[s + 27];
    return text ? text : kUnknown;
}

namespace zorv {

// Types are numbered in groups of four, one group per depth and sign, with the channel count
// choosing the place in the group. Signed 16-bit with 3 channels is group 3, so 4 * 3 + 3 - 1 =
// 14. The depth must be a positive magnitude; a negative one falls to the default case.
ZorvType getType(int depth, int channels, bool isSigned) {
    if (channels < 1 || channels > 4) return ZORV_NO_TYPE;
    int group;
    switch (depth) {
        case 8: group = isSigned ? 1 : 0; break;
        case 16: group = isSigned ? 3 : 2; break;
        case 32: group = isSigned ? 5 : 4; break;
        case 64:
            // Group 6 is the only 64-bit group, so a signed request has no number to map to.
            if (isSigned) return ZORV_NO_TYPE;
            group = 6;
            break;
        default: return ZORV_NO_TYPE;
    }
    return static_cast<ZorvType>(4 * group + channels - 1);
}

// Undoes getType, but returns the sign within the depth: type 14 gives kDepth[3] = -16 and 14 % 4
// + 1 = 3 channels. ZorvImage::create takes the depth in this signed form.
void getParameters(ZorvType type, int& depth, int& channels) {
    static const int kDepth[7] = {8, -8, 16, -16, 32, -32, 64};
    const int t = static_cast<int>(type);
    if (t < 0 || t > 27) {
        // Zero channels is a count that ZorvImage::create refuses, so an unknown type cannot lead
        // to an allocation.
        depth = 0;
        channels = 0;
        return;
    }
    depth = kDepth[t / 4];
    channels = t % 4 + 1;
}

}  // namespace zorv
