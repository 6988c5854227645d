#include "SoundParams.h"
#include "ParameterTable.h"

#include <cmath>

bool SoundParams::isNearlyEqual (const SoundParams& other) const
{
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
