# JUCE's modules, compiled once into a static library that the instrument, the tests, the
# benchmarks and the tools share. Its include folders and module definitions travel with it.
add_library(tamborix_juce STATIC)
target_link_libraries(tamborix_juce
    PRIVATE ${TAMBORIX_JUCE_MODULES}
    PUBLIC juce::juce_recommended_config_flags PkgConfig::TAMBORIX_CODECS)
target_compile_definitions(tamborix_juce
    PUBLIC ${TAMBORIX_JUCE_DEFINITIONS}
    PRIVATE JucePlugin_Build_Standalone=1 JucePlugin_Build_VST3=1 JucePlugin_Name="Tamborix V2")
_juce_get_module_definitions(tamborix_juce ON tamborix_juce_module_definitions)
target_compile_definitions(tamborix_juce INTERFACE ${tamborix_juce_module_definitions})
target_include_directories(tamborix_juce INTERFACE $<TARGET_PROPERTY:tamborix_juce,INCLUDE_DIRECTORIES>)
# The output is exact floats: a build for a wider instruction set must not fuse a multiply and an
# add into one rounding (GCC's GNU dialect would, vector intrinsics included). Public, so JUCE's
# mixing, the instrument's own code and every test or benchmark that compiles the inline DSP code
# round alike.
target_compile_options(tamborix_juce PUBLIC -ffp-contract=off)
# Eight-float vectors (engine/Float8.h) pass by value only inside inlined code, so GCC's notes on
# how such values pass between functions compiled for different instruction sets do not apply.
target_compile_options(tamborix_juce PUBLIC -Wno-psabi)
# Hidden symbols: the VST3 module exports only its entry points, never its copy of JUCE, so a host
# that carries its own JUCE cannot bind the plug-in to it.
set_target_properties(tamborix_juce PROPERTIES POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The instrument's own code: engine, state and editor.
file(GLOB_RECURSE TAMBORIX_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/engine/*.cpp"
    "${CMAKE_SOURCE_DIR}/state/*.cpp"
    "${CMAKE_SOURCE_DIR}/editor/*.cpp")
add_library(tamborix_core STATIC ${TAMBORIX_SOURCES})
target_include_directories(tamborix_core PUBLIC "${CMAKE_SOURCE_DIR}")
# Outside XML (host states, kit and sound files) is parsed by expat, not by JUCE's parser.
pkg_check_modules(TAMBORIX_EXPAT REQUIRED IMPORTED_TARGET expat)
target_link_libraries(tamborix_core
    PUBLIC tamborix_juce tamborix_factory_presets
    PRIVATE juce::juce_recommended_warning_flags PkgConfig::TAMBORIX_EXPAT)
set_target_properties(tamborix_core PROPERTIES POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The two deliverables: the standalone program and the VST3 module.
juce_add_plugin(TamborixV2
    PRODUCT_NAME "Tamborix V2"
    COMPANY_NAME "Radevudu Vaviz"
    PLUGIN_MANUFACTURER_CODE Juce
    PLUGIN_CODE Tmbx
    VERSION 1.1.3
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_CURL TRUE
    VST3_CATEGORIES Instrument Synth
    FORMATS Standalone VST3)
target_link_libraries(TamborixV2 PUBLIC tamborix_core)

# The standalone program starts through its own entry point, which checks the settings files that
# JUCE's standalone application is about to open (standalone/StandaloneMain.cpp).
target_sources(TamborixV2_Standalone PRIVATE "${CMAKE_SOURCE_DIR}/standalone/StandaloneMain.cpp")
target_compile_definitions(TamborixV2_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1)
