# The VST3 module's client (JUCE's VST3 wrapper) is compiled from a copy of the installed wrapper
# with cmake/juce_VST3_Wrapper.patch applied: the wrapper reads the host's state bytes before any of
# the instrument's code sees them, and Debian's JUCE 7.0.5 trusts a size it finds in them. The copy
# is made and patched here, at every configure; a wrapper the patch no longer applies to exactly
# (another JUCE version) stops the configure with an error instead of building the unmended file.
find_program(TAMBORIX_PATCH_EXECUTABLE patch REQUIRED)

set(juce_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(wrapper_patch "${CMAKE_CURRENT_LIST_DIR}/juce_VST3_Wrapper.patch")
set(patched_client_dir "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")
set(staging_dir "${CMAKE_BINARY_DIR}/patched-juce/staging")

# A new patch or a new JUCE wrapper configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${wrapper_patch}" "${juce_client_dir}/VST3/juce_VST3_Wrapper.cpp")

file(REMOVE_RECURSE "${staging_dir}")
file(READ "${juce_client_dir}/VST3/juce_VST3_Wrapper.cpp" wrapper_text)
string(REPLACE "\r\n" "\n" wrapper_text "${wrapper_text}")
file(WRITE "${staging_dir}/VST3/juce_VST3_Wrapper.cpp" "${wrapper_text}")

execute_process(
    COMMAND "${TAMBORIX_PATCH_EXECUTABLE}" -p1 --forward --batch --fuzz=0 --reject-file=- --no-backup-if-mismatch
            -d "${staging_dir}" -i "${wrapper_patch}"
    RESULT_VARIABLE patch_result
    OUTPUT_VARIABLE patch_output
    ERROR_VARIABLE patch_output)
if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR
        "cmake/juce_VST3_Wrapper.patch does not apply to the installed JUCE ${JUCE_VERSION} wrapper "
        "${juce_client_dir}/VST3/juce_VST3_Wrapper.cpp, so the VST3 module cannot be built with its "
        "state checks. Bring the patch up to date with this JUCE version.\n${patch_output}")
endif()

# Copied only when the content changed, so a second configure does not recompile the wrapper.
file(MAKE_DIRECTORY "${patched_client_dir}/VST3")
file(COPY_FILE "${staging_dir}/VST3/juce_VST3_Wrapper.cpp" "${patched_client_dir}/VST3/juce_VST3_Wrapper.cpp"
    ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${staging_dir}")
# The wrapper's translation unit, unchanged. The wrapper includes JUCE's own client headers by the
# relative path "../utility/...", which resolves against the installed VST3 folder (an include folder
# of the client below), so those headers are the very files the rest of the client includes.
configure_file("${juce_client_dir}/juce_audio_plugin_client_VST3.cpp"
    "${patched_client_dir}/juce_audio_plugin_client_VST3.cpp" COPYONLY)

# The plug-in client's sources: JUCE's list with its VST3 translation unit swapped for the copy.
get_target_property(client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(original_sources ${client_sources})
list(FILTER client_sources EXCLUDE REGEX "/juce_audio_plugin_client/juce_audio_plugin_client_VST3\\.cpp$")
list(LENGTH original_sources original_count)
list(LENGTH client_sources remaining_count)
math(EXPR removed_count "${original_count} - ${remaining_count}")
if(NOT removed_count EQUAL 1)
    message(FATAL_ERROR "JUCE's VST3 client target no longer lists juce_audio_plugin_client_VST3.cpp "
                        "once; the patched wrapper cannot take its place.")
endif()
list(APPEND client_sources "${patched_client_dir}/juce_audio_plugin_client_VST3.cpp")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${client_sources}")
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${juce_client_dir}/VST3")
