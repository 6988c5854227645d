/*
 * Copies an envelope's displayed values and publishes a voice's EnvelopeState into them, one
 * relaxed atomic store per field, so a reader may see fields from two different publications.
 */
#include "Envelope.h"

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

Envelope& Envelope::operator= (const Envelope& other) noexcept
{
    stage.store (other.stage.load (relaxed), relaxed);
    level.store (other.level.load (relaxed), relaxed);
    attackRate.store (other.attackRate.load (relaxed), relaxed);
    decayRate.store (other.decayRate.load (relaxed), relaxed);
    curve.store (other.curve.load (relaxed), relaxed);
    return *this;
}

void Envelope::publish (const EnvelopeState& state) noexcept
{
    // Only the five displayed fields are stored, not the derived shape values.
    stage.store (state.stage, relaxed);
    level.store (state.level, relaxed);
    attackRate.store (state.attackRate, relaxed);
    decayRate.store (state.decayRate, relaxed);
    curve.store (state.curve, relaxed);
}
