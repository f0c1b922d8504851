// Binds the blend routines at one level for the life of a test and restores
// the binding the test found.
#pragma once

#include <string>
#include <vector>

#include "blend/blend.h"

struct BlendLevelGuard {
    explicit BlendLevelGuard(picture::TBlendLevel Level) : saved(picture::BoundBlendLevel()) {
        picture::BindBlendRoutinesForTesting(Level);
    }
    ~BlendLevelGuard() { picture::BindBlendRoutinesForTesting(saved); }
    BlendLevelGuard(const BlendLevelGuard&) = delete;
    BlendLevelGuard& operator=(const BlendLevelGuard&) = delete;
    picture::TBlendLevel saved;
};

// Every packed level this processor runs.
inline std::vector<picture::TBlendLevel> PackedLevels() {
    std::vector<picture::TBlendLevel> levels;
    for (auto l : {picture::TBlendLevel::SSE2, picture::TBlendLevel::AVX2, picture::TBlendLevel::AVX512,
                   picture::TBlendLevel::AVX512VNNI})
        if (l <= picture::ProcessorBlendLevel()) levels.push_back(l);
    return levels;
}

inline std::string LevelName(picture::TBlendLevel Level) {
    switch (Level) {
        case picture::TBlendLevel::Plain: return "Plain";
        case picture::TBlendLevel::SSE2: return "SSE2";
        case picture::TBlendLevel::AVX2: return "AVX2";
        case picture::TBlendLevel::AVX512: return "AVX512";
        case picture::TBlendLevel::AVX512VNNI: return "AVX512VNNI";
    }
    return "?";
}
