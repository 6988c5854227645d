#pragma once

#include <juce_core/juce_core.h>
#include <BinaryData.h>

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
} // namespace tamborix::factory_table
