#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace vantorel
{

/** Switches denormals off for its lifetime, like juce::ScopedNoDenormals, but skips the two status-register
    writes when the host has already switched them off (most do on their audio threads). */
class DenormalsOff
{
public:
#if defined(__SSE__) || defined(_M_X64)
    DenormalsOff() noexcept
        : saved (_mm_getcsr())
    {
        if ((saved & mask) != mask)
            _mm_setcsr (saved | mask);
    }

    ~DenormalsOff() noexcept
    {
        if ((saved & mask) != mask)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int mask = 0x8040; // flush-to-zero and denormals-are-zero
    unsigned int saved;
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (DenormalsOff)
};

} // namespace vantorel
