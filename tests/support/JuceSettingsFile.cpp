/*
 * Deletes any existing settings file first, so the bytes reflect only the given values. The
 * PropertiesFile is closed in an inner scope before the file is read back, and a failed save or
 * read fails the calling test.
 */
#include "JuceSettingsFile.h"
#include "state/SettingsFiles.h"

#include <gtest/gtest.h>

std::string settingsWrittenByJuce (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    const auto options = tamborix::standaloneSettingsOptions();
    options.getDefaultFile().deleteFile();

    {
        juce::PropertiesFile settings (options);

        for (const auto& [name, value] : values)
            settings.setValue (name, value);

        EXPECT_TRUE (settings.save());
    }

    juce::MemoryBlock bytes;
    EXPECT_TRUE (options.getDefaultFile().loadFileAsData (bytes));
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}
