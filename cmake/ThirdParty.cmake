# Third-party sources that Debian does not package, each pinned here and nowhere else: its public git
# repository at a full commit (with the submodules it needs), and the tarball of that same tree for
# machines without a network, with the tarball's SHA-256.
#
#   dravenhold_third_party(<name> <variable> [FOR <what needs it>] [TURN_OFF <how to do without it>]
#                          [OPTIONAL])
#
# sets <variable> to the unpacked source tree, got the way FetchContent gets content, into the build's
# FetchContent folder (FETCHCONTENT_BASE_DIR, by default <build>/_deps):
#   - FETCHCONTENT_SOURCE_DIR_<NAME> set (name upper-cased): that unpacked tree, as FetchContent takes it;
#   - DRAVENHOLD_THIRD_PARTY_DIR set: the tarball from that folder, its SHA-256 checked;
#   - else: a git clone of the repository at the pinned commit, with the pinned submodules.
# When none of these gives the tree, configuring stops and says what is missing and the ways to get it;
# with OPTIONAL, <variable> is left empty and <variable>_ERROR holds that text instead.
#
# The same from a script (scripts/build-validators), with the folder to fetch into:
#   cmake [-DDRAVENHOLD_THIRD_PARTY_DIR=<folder>] -DFETCH=<name> -DINTO=<folder> -P cmake/ThirdParty.cmake
#     prints the unpacked tree's path (the last line), or fails with the same message;
#   cmake -DPIN=<name> -P cmake/ThirdParty.cmake
#     prints what the pin names (repository, commit, submodules, tarball, SHA-256), one item a line.

include_guard(GLOBAL)
cmake_minimum_required(VERSION 3.22)
include(FetchContent)

#   dravenhold_pin(<name> WHAT <text> GIT <url> COMMIT <sha1> [SUBMODULES <path>...] ARCHIVE <file>
#                  SHA256 <hex>)
# No SUBMODULES: none are fetched.
function(dravenhold_pin name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "WHAT;GIT;COMMIT;ARCHIVE;SHA256" "SUBMODULES")
    foreach(key WHAT GIT COMMIT ARCHIVE SHA256 SUBMODULES)
        set_property(GLOBAL PROPERTY DRAVENHOLD_PIN_${name}_${key} "${arg_${key}}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY DRAVENHOLD_PINS ${name})
endfunction()

dravenhold_pin(clap_juce_extensions
    WHAT "the CLAP wrapper (clap-juce-extensions) with its CLAP headers"
    GIT https://github.com/free-audio/clap-juce-extensions.git
    COMMIT 51a9359315298de632cf44e9d7524940868441e6
    SUBMODULES clap-libs/clap clap-libs/clap-helpers
    ARCHIVE clap-juce-extensions-51a9359.tar.gz
    SHA256 1b0e5fdcc678dcb92005b88e03a4b0604af4e4130054e52f5c9098b352cd622d)

# Its JUCE submodule stays out: pluginval is built against Debian's JUCE (tests/validators/pluginval).
dravenhold_pin(pluginval
    WHAT "pluginval 1.0.3, the plug-in validator"
    GIT https://github.com/Tracktion/pluginval.git
    COMMIT b107dd22701fc3e08ebdea8ea91a83bd25372351
    ARCHIVE pluginval-1.0.3.tar.gz
    SHA256 4dbb17be7b1462793873e5dbab5c9789db6fc15de4cd2bb8fcbcb266cc76d376)

# Tag v3.7.7_build_19. Only the parts its validator is built from: no VSTGUI, no documentation.
dravenhold_pin(vst3sdk
    WHAT "the VST 3 SDK 3.7.7, whose validator checks the VST3"
    GIT https://github.com/steinbergmedia/vst3sdk.git
    COMMIT 358b72ee61bc67fb4592b0d492e0c6a1211ebf11
    SUBMODULES base cmake pluginterfaces public.sdk
    ARCHIVE vst3sdk-3.7.7.tar.gz
    SHA256 cf8834fb4fa6bf5b76398ff3f3c4f3ddc334da753d17527fdc855d36cfb05292)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(DRAVENHOLD_THIRD_PARTY_DIR "" CACHE PATH
        "A folder holding the third-party source tarballs, for builds without a network (empty: fetch by git)")
endif()

function(_dravenhold_pin name out)
    get_property(known GLOBAL PROPERTY DRAVENHOLD_PINS)
    if(NOT name IN_LIST known)
        message(FATAL_ERROR "No third-party source named ${name}; pinned: ${known}")
    endif()
    foreach(key WHAT GIT COMMIT ARCHIVE SHA256 SUBMODULES)
        get_property(value GLOBAL PROPERTY DRAVENHOLD_PIN_${name}_${key})
        set(${out}_${key} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

# The child process that populates: FetchContent stops the whole configure when a download fails, and
# the user should read what to do about it, not only git's complaint.
function(_dravenhold_populate name from base log out_status)
    _dravenhold_pin(${name} pin)
    set(source "${base}/${name}-src")
    # Unchanged pin and a tree in place: nothing to fetch (FetchContent would only re-check its stamps).
    if(from STREQUAL "git")
        set(key "git ${pin_GIT} ${pin_COMMIT} ${pin_SUBMODULES}")
    else()
        set(key "archive ${pin_SHA256}")
    endif()
    set(stamp "${base}/${name}-populated.txt")
    if(EXISTS "${stamp}" AND IS_DIRECTORY "${source}")
        file(READ "${stamp}" done)
        if(done STREQUAL key)
            set(${out_status} 0 PARENT_SCOPE)
            return()
        endif()
    endif()
    file(REMOVE "${stamp}")
    file(REMOVE_RECURSE "${base}/${name}-subbuild")
    set(generator)
    if(CMAKE_GENERATOR)
        set(generator "-DCMAKE_GENERATOR=${CMAKE_GENERATOR}")
        if(CMAKE_MAKE_PROGRAM)
            list(APPEND generator "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}")
        endif()
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" ${generator} "-D_DRAVENHOLD_POPULATE=${name}" "-D_DRAVENHOLD_FROM=${from}"
                "-D_DRAVENHOLD_BASE=${base}" "-D_DRAVENHOLD_GIT=${pin_GIT}" "-D_DRAVENHOLD_COMMIT=${pin_COMMIT}"
                "-D_DRAVENHOLD_SUBMODULES=${pin_SUBMODULES}" "-D_DRAVENHOLD_SHA256=${pin_SHA256}"
                -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        RESULT_VARIABLE status OUTPUT_FILE "${log}" ERROR_FILE "${log}")
    if(status EQUAL 0)
        file(WRITE "${stamp}" "${key}")
    endif()
    set(${out_status} "${status}" PARENT_SCOPE)
endfunction()

function(dravenhold_third_party name out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "OPTIONAL" "FOR;TURN_OFF" "")
    _dravenhold_pin(${name} pin)
    string(TOUPPER "${name}" upper)
    if(DEFINED FETCHCONTENT_BASE_DIR)
        set(base "${FETCHCONTENT_BASE_DIR}")
    else()
        set(base "${CMAKE_BINARY_DIR}/_deps")
    endif()
    set(log "${base}/${name}-populate.log")
    file(MAKE_DIRECTORY "${base}")
    set(${out} "" PARENT_SCOPE)
    set(what "${pin_WHAT}")
    if(arg_FOR)
        string(APPEND what ", which ${arg_FOR} is built from")
    endif()

    set(problem "")
    if(FETCHCONTENT_SOURCE_DIR_${upper})
        if(NOT IS_DIRECTORY "${FETCHCONTENT_SOURCE_DIR_${upper}}")
            string(CONCAT problem "FETCHCONTENT_SOURCE_DIR_${upper} names ${FETCHCONTENT_SOURCE_DIR_${upper}}, "
                "which is not a folder.")
        elseif(CMAKE_SCRIPT_MODE_FILE)
            # FetchContent's declarations do not run in script mode; the tree is taken as it is all the same.
            set(${out} "${FETCHCONTENT_SOURCE_DIR_${upper}}" PARENT_SCOPE)
            return()
        else()
            # FetchContent takes the given tree as it is, without downloading anything.
            FetchContent_Declare(${name} GIT_REPOSITORY "${pin_GIT}" GIT_TAG "${pin_COMMIT}")
            FetchContent_GetProperties(${name})
            if(NOT ${name}_POPULATED)
                FetchContent_Populate(${name})
            endif()
            set(${out} "${${name}_SOURCE_DIR}" PARENT_SCOPE)
            return()
        endif()
    elseif(DRAVENHOLD_THIRD_PARTY_DIR)
        set(archive "${DRAVENHOLD_THIRD_PARTY_DIR}/${pin_ARCHIVE}")
        if(NOT EXISTS "${archive}")
            string(CONCAT problem "${pin_ARCHIVE} (SHA-256 ${pin_SHA256}) is not in ${DRAVENHOLD_THIRD_PARTY_DIR} "
                "(DRAVENHOLD_THIRD_PARTY_DIR).")
        else()
            file(SHA256 "${archive}" actual)
            if(NOT actual STREQUAL pin_SHA256)
                string(CONCAT problem "${archive} does not match its pin: SHA-256 mismatch, "
                    "expected ${pin_SHA256}, found ${actual}.")
            else()
                _dravenhold_populate(${name} "${archive}" "${base}" "${log}" status)
                if(NOT status EQUAL 0)
                    set(problem "unpacking ${archive} failed (${status}); the whole output is in ${log}.")
                endif()
            endif()
        endif()
    else()
        _dravenhold_populate(${name} git "${base}" "${log}" status)
        if(NOT status EQUAL 0)
            string(CONCAT problem "fetching ${pin_GIT} at commit ${pin_COMMIT} failed (${status}); the whole "
                "output is in ${log}.")
            # The lines that say why, without the sub-build's noise.
            file(STRINGS "${log}" why REGEX "fatal:|error:|Could not|unable to|Failed to")
            list(TRANSFORM why STRIP)
            list(REMOVE_DUPLICATES why)
            list(SUBLIST why 0 6 why)
            if(why)
                list(JOIN why "\n    " why)
                string(APPEND problem "\n  git said:\n    ${why}")
            endif()
        endif()
    endif()

    if(NOT problem)
        set(${out} "${base}/${name}-src" PARENT_SCOPE)
        return()
    endif()

    if(pin_SUBMODULES)
        list(JOIN pin_SUBMODULES ", " submodules)
        set(submodules " with its submodules ${submodules}")
    else()
        set(submodules " (no submodules needed)")
    endif()
    string(CONCAT message "Cannot get ${what}:\n  ${problem}\n"
        "Ways to get it:\n"
        "  - online, with DRAVENHOLD_THIRD_PARTY_DIR and FETCHCONTENT_SOURCE_DIR_${upper} empty: the build "
        "fetches ${pin_GIT} at commit ${pin_COMMIT}${submodules};\n"
        "  - offline: put the project's tarball ${pin_ARCHIVE} (SHA-256 ${pin_SHA256}) into a folder and "
        "configure with -DDRAVENHOLD_THIRD_PARTY_DIR=<that folder>;\n"
        "  - or name a tree of that commit, cloned with those submodules, with "
        "-DFETCHCONTENT_SOURCE_DIR_${upper}=<folder>")
    if(arg_TURN_OFF)
        string(APPEND message ";\n  - or ${arg_TURN_OFF}")
    endif()
    string(APPEND message ".")
    if(arg_OPTIONAL)
        set(${out}_ERROR "${message}" PARENT_SCOPE)
    else()
        message(FATAL_ERROR "${message}")
    endif()
endfunction()

#-----------------------------------------------------------------------------------------------------
# Script mode: the child that populates, and the entries for scripts.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(_DRAVENHOLD_POPULATE)
        # The pin comes on the command line: the caller may have pinned a source of its own.
        set(dirs SUBBUILD_DIR "${_DRAVENHOLD_BASE}/${_DRAVENHOLD_POPULATE}-subbuild"
                 SOURCE_DIR "${_DRAVENHOLD_BASE}/${_DRAVENHOLD_POPULATE}-src"
                 BINARY_DIR "${_DRAVENHOLD_BASE}/${_DRAVENHOLD_POPULATE}-build")
        if(_DRAVENHOLD_FROM STREQUAL "git")
            # No submodules: CMake 3.25's direct FetchContent_Populate drops an empty GIT_SUBMODULES (its
            # ARGN is expanded unquoted), which then fetches all of them; a pathspec that excludes every
            # path (":!*") fetches none.
            if(_DRAVENHOLD_SUBMODULES STREQUAL "")
                set(_DRAVENHOLD_SUBMODULES ":!*")
            endif()
            FetchContent_Populate(${_DRAVENHOLD_POPULATE} ${dirs} GIT_REPOSITORY "${_DRAVENHOLD_GIT}"
                GIT_TAG "${_DRAVENHOLD_COMMIT}" GIT_SUBMODULES ${_DRAVENHOLD_SUBMODULES}
                GIT_SUBMODULES_RECURSE ON GIT_PROGRESS OFF)
        else()
            FetchContent_Populate(${_DRAVENHOLD_POPULATE} ${dirs} URL "${_DRAVENHOLD_FROM}"
                URL_HASH "SHA256=${_DRAVENHOLD_SHA256}")
        endif()
    elseif(FETCH)
        if(NOT INTO)
            message(FATAL_ERROR "FETCH needs INTO, the folder to fetch into")
        endif()
        set(FETCHCONTENT_BASE_DIR "${INTO}")
        dravenhold_third_party(${FETCH} source OPTIONAL)
        if(NOT source)
            message(FATAL_ERROR "${source_ERROR}")
        endif()
        execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${source}")
    elseif(PIN)
        _dravenhold_pin(${PIN} pin)
        foreach(key GIT COMMIT SUBMODULES ARCHIVE SHA256)
            execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${key} ${pin_${key}}")
        endforeach()
    else()
        message(FATAL_ERROR "usage: cmake -DFETCH=<name> -DINTO=<folder> | -DPIN=<name> -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
endif()
