// Fault injection for tests: arm a kind, and the (skip + 1)-th next call of
// that kind fails.  One pending fault per kind; arming again replaces it.
#include <mutex>

#include "common/rtCommon.h"

namespace zorv {
namespace rt {

namespace {

constexpr int kKinds = static_cast<int>(Fault::Count_);
std::mutex g_faultLock;
int g_armed[kKinds] = {};   // calls still to let through before the failing one, plus one; 0: unarmed

bool validKind(Fault kind) { return static_cast<int>(kind) >= 0 && static_cast<int>(kind) < kKinds; }

}  // namespace

void injectFault(Fault kind, int skip) {
    if (!validKind(kind)) return;
    std::lock_guard<std::mutex> g(g_faultLock);
    g_armed[static_cast<int>(kind)] = (skip < 0 ? 0 : (skip > 1000000000 ? 1000000000 : skip)) + 1;
}

void clearFaults() {
    std::lock_guard<std::mutex> g(g_faultLock);
    for (int& a : g_armed) a = 0;
}

bool faultHit(Fault kind) {
    if (!validKind(kind)) return false;
    std::lock_guard<std::mutex> g(g_faultLock);
    int& a = g_armed[static_cast<int>(kind)];
    if (a == 0) return false;
    return --a == 0;
}

}  // namespace rt
}  // namespace zorv
