#pragma once

#include "engine/VoiceRender.h"

#include <string>
#include <vector>

/** The forms of the render calls this processor can run: the SSE2 baseline's four-float vectors,
    and AVX2's eight-float ones where it has them. Each must give the recorded bits. */
struct RenderWidth
{
    bool wide;
    const char* name;
};

inline std::vector<RenderWidth> renderWidthsHere()
{
    const RenderWidth four { false, "four-float vectors" }, eight { true, "eight-float vectors" };
    const bool hasEight = VoiceRender::processorHasWideVectors();

#if defined(__SANITIZE_THREAD__)
    // The thread-sanitizer run looks for races, which do not depend on the form: it renders in the
    // form the processor uses, once.
    return { hasEight ? eight : four };
#else
    return hasEight ? std::vector<RenderWidth> { four, eight } : std::vector<RenderWidth> { four };
#endif
}

/** Keeps the render calls to one form while it lives. */
class ScopedRenderWidth
{
public:
    explicit ScopedRenderWidth (RenderWidth width) noexcept { VoiceRender::allowWideVectors (width.wide); }
    ~ScopedRenderWidth() { VoiceRender::allowWideVectors (true); }

    ScopedRenderWidth (const ScopedRenderWidth&) = delete;
    ScopedRenderWidth& operator= (const ScopedRenderWidth&) = delete;
};
