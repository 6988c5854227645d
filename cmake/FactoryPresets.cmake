# The factory presets, embedded as named resources in the namespace BinaryData. The documents in
# resources/presets/ are the output of tools/factory_presets (regenerate them with
# `cmake --build build --target regenerate_factory_presets`).
#
# juceaide writes its tables in the order given here, which must be ascending code-point order of
# the resource identifiers (the file name with blanks and dots as "_", other characters dropped).
set(TAMBORIX_FACTORY_PRESETS
    "Default__Deep House Kit 01.xml"
    "Default__Deep House Kit 02.xml"
    "Default__Deep House Kit 03.xml"
    "Default__Deep House Kit 04.xml"
    "Default__Deep House Kit 05.xml"
    "Default__DnB Kit 01.xml"
    "Default__DnB Kit 02.xml"
    "Default__DnB Kit 03.xml"
    "Default__DnB Kit 04.xml"
    "Default__DnB Kit 05.xml"
    "Default__Electro Kit 01.xml"
    "Default__Industrial Kit 01.xml"
    "Default__Industrial Kit 02.xml"
    "Default__Industrial Kit 03.xml"
    "Default__Industrial Kit 04.xml"
    "Default__Industrial Kit 05.xml"
    "Default__Minimal Kit 01.xml"
    "Default__Minimal Kit 02.xml"
    "Default__Minimal Kit 03.xml"
    "Default__Minimal Kit 04.xml"
    "Default__Minimal Kit 05.xml"
    "Default__Tech Kit 02.xml"
    "Default__Tech Kit 03.xml"
    "Default__Tech Kit 04.xml"
    "Default__Tech Kit 05.xml"
    "Default__Tech Kit 06.xml"
    "Default__Tech kit 01.xml"
    "Default__Trap 01.xml"
    "Default__Zevedi.xml"
    "Hihats__Hat Closed 01.xml"
    "Hihats__Hat Open 01.xml"
    "Hihats__Hat Pedal 01.xml"
    "Kicks__Kick 01.xml"
    "Kicks__Kick 02.xml"
    "Kicks__Kick 03.xml"
    "QXV__Dirt Punch [qxv].xml"
    "QXV__Elektro 2 [qxv].xml"
    "QXV__Elektro [qxv].xml"
    "QXV__Rough [qxv].xml"
    "Rimshots__Rim 01.xml"
    "Rimshots__Rim 02.xml"
    "Rimshots__Rim 03.xml"
    "Snares__Snare 01.xml"
    "Snares__Snare 02.xml")
list(TRANSFORM TAMBORIX_FACTORY_PRESETS PREPEND "${CMAKE_SOURCE_DIR}/resources/presets/")

juce_add_binary_data(tamborix_factory_presets SOURCES ${TAMBORIX_FACTORY_PRESETS})
# Hidden like the rest of the instrument's code: a host with resources of its own in a namespace
# BinaryData must never bind to ours.
set_target_properties(tamborix_factory_presets PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# juceaide's command depends only on its list of inputs; an edited document must rebuild the data.
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_tamborix_factory_presets/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${TAMBORIX_FACTORY_PRESETS})
