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
# Eight-float vectors (engine/Lanes.h) pass by value only inside the AVX2 compilation's inlined
# code, so GCC's notes on how such values pass between instruction sets do not apply.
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

# The render loop's file as one more object beside the library's own, with the given options.
function(tamborix_add_render_object name)
    add_library(${name} OBJECT "${CMAKE_SOURCE_DIR}/engine/VoiceRender.cpp")
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE tamborix_juce juce::juce_recommended_warning_flags)
    target_compile_options(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# What makes a compilation the AVX2 one (engine/Lanes.h): the instructions, and the project's own
# mark. The mark, not the compiler's __AVX2__, chooses the form, so a build for a newer x86-64
# level, whose every file sees __AVX2__, still compiles the baseline's files as the baseline's.
set(TAMBORIX_AVX2_COMPILE_OPTIONS -mavx2)
set(TAMBORIX_AVX2_COMPILE_DEFINITIONS TAMBORIX_COMPILING_FOR_AVX2=1)

# The voices' render loop a second time, for processors with AVX2: the same source compiled for
# AVX2 into a second object, whose calls the baseline's choose at run time.
tamborix_add_render_object(tamborix_render_avx2 ${TAMBORIX_AVX2_COMPILE_OPTIONS})
target_compile_definitions(tamborix_render_avx2 PRIVATE ${TAMBORIX_AVX2_COMPILE_DEFINITIONS})
target_sources(tamborix_core PRIVATE $<TARGET_OBJECTS:tamborix_render_avx2>)
# Code that object defines for others to link must carry the AVX2 namespace in its name (see
# engine/Lanes.h): a copy of an inline function under a name the baseline code also uses could
# be the one the linker keeps, and a processor without AVX2 would run it.
set(TAMBORIX_RENDER_AVX2_CHECKED "${CMAKE_BINARY_DIR}/render_avx2_symbols.checked")
add_custom_command(OUTPUT "${TAMBORIX_RENDER_AVX2_CHECKED}"
    COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}" "-DOBJECTS=$<TARGET_OBJECTS:tamborix_render_avx2>"
            "-DSTAMP=${TAMBORIX_RENDER_AVX2_CHECKED}" -P "${CMAKE_SOURCE_DIR}/cmake/CheckAvx2Symbols.cmake"
    DEPENDS tamborix_render_avx2 $<TARGET_OBJECTS:tamborix_render_avx2> "${CMAKE_SOURCE_DIR}/cmake/CheckAvx2Symbols.cmake"
    COMMAND_EXPAND_LISTS VERBATIM)
add_custom_target(tamborix_render_avx2_check DEPENDS "${TAMBORIX_RENDER_AVX2_CHECKED}")
add_dependencies(tamborix_core tamborix_render_avx2_check)

# A build for a newer x86-64 level (a distribution's x86-64-v3, a user's -march=native) compiles
# the baseline's render file with AVX2 too. The test build compiles that file once more as such a
# build would, and checks that it still defines the render calls and links with the AVX2 object
# (without building JUCE again for that level).
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-march=x86-64-v3 TAMBORIX_COMPILER_KNOWS_X86_64_V3)
if(TAMBORIX_BUILD_TESTS AND TAMBORIX_COMPILER_KNOWS_X86_64_V3)
    tamborix_add_render_object(tamborix_render_for_v3 -march=x86-64-v3)
    set(TAMBORIX_RENDER_FOR_V3_CHECKED "${CMAKE_BINARY_DIR}/render_for_v3_links.checked")
    add_custom_command(OUTPUT "${TAMBORIX_RENDER_FOR_V3_CHECKED}"
        COMMAND "${CMAKE_COMMAND}" "-DNM=${CMAKE_NM}" "-DOBJECTS=$<TARGET_OBJECTS:tamborix_render_avx2>"
                "-DBASELINE_OBJECTS=$<TARGET_OBJECTS:tamborix_render_for_v3>"
                "-DSTAMP=${TAMBORIX_RENDER_FOR_V3_CHECKED}" -P "${CMAKE_SOURCE_DIR}/cmake/CheckAvx2Symbols.cmake"
        DEPENDS tamborix_render_avx2 tamborix_render_for_v3 $<TARGET_OBJECTS:tamborix_render_avx2>
                $<TARGET_OBJECTS:tamborix_render_for_v3> "${CMAKE_SOURCE_DIR}/cmake/CheckAvx2Symbols.cmake"
        COMMAND_EXPAND_LISTS VERBATIM)
    add_custom_target(tamborix_render_for_v3_check ALL DEPENDS "${TAMBORIX_RENDER_FOR_V3_CHECKED}")
endif()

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
