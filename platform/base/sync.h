// Critical sections: locks that the owning thread may enter again.
#pragma once

#include <mutex>

namespace platform {

struct TRTLCriticalSection {
    std::recursive_mutex mutex;
};

inline void InitializeCriticalSection(TRTLCriticalSection&) {}
inline void EnterCriticalSection(TRTLCriticalSection& cs) { cs.mutex.lock(); }
inline void LeaveCriticalSection(TRTLCriticalSection& cs) { cs.mutex.unlock(); }
inline void DeleteCriticalSection(TRTLCriticalSection&) {}

}  // namespace platform
