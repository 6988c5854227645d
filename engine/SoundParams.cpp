#include "SoundParams.h"
#include "ParameterTable.h"

#include <cmath>
#include <cstdint>
#include <cstring>

bool SoundParams::isNearlyEqual (const SoundParams& other) const
{
    // The usual case, an unchanged snapshot: identical bits are nearly equal unless a word has an
    // all-ones exponent (a float Inf or NaN, whose difference is NaN). Words of the int fields may
    // look like that too; they merely take the field-by-field path below.
    {
        std::uint32_t a[37], b[37];
        std::memcpy (a, this, sizeof (a));
        std::memcpy (b, &other, sizeof (b));

        std::uint32_t differing = 0, special = 0;
        for (int i = 0; i < 37; ++i)
        {
            differing |= a[i] ^ b[i];
            special |= (a[i] & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        }

        if (differing == 0 && special == 0)
            return true;
    }

    for (const auto& field : tamborix::soundParamFields())
    {
        if (field.intMember != nullptr)
        {
            if (this->*field.intMember != other.*field.intMember)
                return false;
        }
        else if (! (std::abs (this->*field.floatMember - other.*field.floatMember) < 1.0e-5f))
        {
            return false;  // a NaN never compares as close
        }
    }

    return true;
}
