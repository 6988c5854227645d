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
    std::vector<RenderWidth> widths { { false, "four-float vectors" } };
    if (VoiceRender::processorHasWideVectors())
        widths.push_back ({ true, "eight-float vectors" });
    return widths;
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
