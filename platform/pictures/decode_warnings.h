// Warnings of the picture decoders: damage they decode past (a JPEG that ends
// early, corrupt data) instead of failing. Nothing reports them unless a
// caller collects them on its thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// While it lives, collects the warnings raised by decoding on this thread
// (one each of a kind, the first 8 kinds, in the order met). Collectors nest:
// an inner one collects alone until it ends.
class TDecodeWarnings {
public:
    TDecodeWarnings();
    ~TDecodeWarnings();
    TDecodeWarnings(const TDecodeWarnings&) = delete;
    TDecodeWarnings& operator=(const TDecodeWarnings&) = delete;

    // The warnings collected so far, cleared.
    std::vector<std::string> Take();

private:
    friend void ReportDecodeWarning(int kind, const std::string& text);
    TDecodeWarnings* outer_;
    std::vector<int> kinds_;
    std::vector<std::string> texts_;
};

// Called by a decoder: `kind` tells repeats apart (the codec's message code).
void ReportDecodeWarning(int kind, const std::string& text);

}  // namespace platform
