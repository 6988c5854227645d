#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <utility>
#include <vector>

/** The standalone program's settings file as JUCE's own PropertiesFile writes it for these names
    and values (a value of XML as its element), written in place of whatever was there: its bytes. */
std::string settingsWrittenByJuce (const std::vector<std::pair<juce::String, juce::String>>& values);
