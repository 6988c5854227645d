#pragma once

#include <juce_core/juce_core.h>
#include <BinaryData.h>

#include <algorithm>

/** The embedded factory documents as the catalogue and the folder tidying walk them, entry i of
    the stored file names with its document. Read-only data fixed at build time; any thread. */
namespace tamborix::factory_table
{
inline int size() noexcept { return BinaryData::namedResourceListSize; }

/** The stored file name of entry i, e.g. "Default__Zevedi.xml". */
inline juce::String storedName (int i) { return juce::String (BinaryData::originalFilenames[i]); }

/** The bytes of entry i and their count; null and 0 when the resource is missing. */
inline const char* document (int i, int& byteCount)
{
    byteCount = 0;
    return BinaryData::getNamedResource (BinaryData::namedResourceList[i], byteCount);
}

/** The text of entry i: its bytes up to the first zero byte; empty when the resource is missing. */
inline juce::String documentText (int i)
{
    int size = 0;
    const auto* data = document (i, size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::String::fromUTF8 (data, (int) (std::find (data, data + size, '\0') - data));
}
} // namespace tamborix::factory_table
