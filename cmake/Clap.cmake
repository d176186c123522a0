# The CLAP format through the MIT-licensed wrapper that JUCE plug-ins use for it (the framework has no CLAP
# client of its own), built from its source with the CLAP headers inside, got through cmake/ThirdParty.cmake
# (fetched at its pinned commit, or from DRAVENHOLD_THIRD_PARTY_DIR). A format that cannot be built stops
# the configure rather than leaving a package without its .clap; DRAVENHOLD_CLAP=OFF does without it.

option(DRAVENHOLD_CLAP "Build the CLAP format (OFF: the other formats without it)" ON)
if(NOT DRAVENHOLD_CLAP)
    message(STATUS "CLAP: turned off (DRAVENHOLD_CLAP=OFF); building the other formats without it")
    return()
endif()

dravenhold_third_party(clap_juce_extensions _clap_root FOR "the CLAP format"
    TURN_OFF "build without the CLAP format: -DDRAVENHOLD_CLAP=OFF")

set(CLAP_JUCE_EXTENSIONS_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
add_subdirectory("${_clap_root}" clap-juce-extensions EXCLUDE_FROM_ALL)

# The id is stored in hosts' sessions: never change it. Switches are stepped 0 and 1 towards the host, so
# that a host's automation of one stores 0 or 1; everything else stays normalised 0 to 1, as in the other
# formats.
clap_juce_extensions_plugin(TARGET Dravenhold
    CLAP_ID "com.quenford.dravenhold"
    CLAP_FEATURES audio-effect distortion stereo
    CLAP_MANUAL_URL "https://quenford.com/plugins/dravenhold/manual"
    CLAP_SUPPORT_URL "https://quenford.com/support"
    CLAP_USE_JUCE_PARAMETER_RANGES DISCRETE
    CLAP_SUPPORTS_CUSTOM_FACTORY 1)

# The CLAP client creates the processor with CLAP's own extensions (Source/clap/ClapPedal), a subclass that
# only the plug-in's factory function names. The preset-discovery factory is the .clap's alone.
set(DRAVENHOLD_CLAP_PLUGIN_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Source/clap/ClapPedal.cpp)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/Source/PluginProcessor.cpp
    PROPERTIES COMPILE_DEFINITIONS DRAVENHOLD_CLAP_EXTENSIONS=1)
target_sources(Dravenhold_CLAP PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Source/clap/ClapPresetDiscovery.cpp)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/Source/clap/ClapPresetDiscovery.cpp
    PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wnon-virtual-dtor")
# For the packages' copyright check: compiled into the .clap.
set_property(GLOBAL APPEND PROPERTY DRAVENHOLD_STATIC_COMPONENTS clap-juce-extensions clap clap-helpers)
