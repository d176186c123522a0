# One case of getting a third-party source through cmake/ThirdParty.cmake, by configuring the project
# beside this file as a user configures the plug-in:
#   cmake -DCASE=<case> -DSOURCE_DIR=<checkout> -DWORK=<scratch folder> [-DTHIRD_PARTY_DIR=<tarballs>]
#         [-DGENERATOR=<generator>] -P check.cmake
# A case that cannot run here prints "SKIPPED:" (the test's SKIP_REGULAR_EXPRESSION).

cmake_minimum_required(VERSION 3.22)
include(${SOURCE_DIR}/cmake/ThirdParty.cmake)
_dravenhold_pin(clap_juce_extensions clap)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tarballs")
set(args -DPROBE_NAME=clap_juce_extensions)
set(expect_success OFF)
set(expect "")

function(git)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -c protocol.file.allow=always ${ARGN}
        WORKING_DIRECTORY "${WORK}/repos" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "git ${ARGN}: ${out}")
    endif()
endfunction()

# A repository with a submodule, made in WORK, as an online fetch finds one upstream.
function(make_repository out_commit)
    find_package(Git QUIET)
    if(NOT GIT_FOUND)
        message("SKIPPED: no git here")
        return()
    endif()
    set(GIT_EXECUTABLE "${GIT_EXECUTABLE}" PARENT_SCOPE)
    file(MAKE_DIRECTORY "${WORK}/repos")
    set(who -c user.name=probe -c user.email=probe@localhost)
    foreach(repo sub main)
        file(MAKE_DIRECTORY "${WORK}/repos/${repo}")
        file(WRITE "${WORK}/repos/${repo}/${repo}.txt" "${repo}\n")
        git(-C ${repo} init -q)
        git(-C ${repo} add ${repo}.txt)
        git(-C ${repo} ${who} commit -q -m ${repo})
    endforeach()
    git(-C main submodule add -q "file://${WORK}/repos/sub" sub)
    git(-C main ${who} commit -q -m "with sub")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C main rev-parse HEAD WORKING_DIRECTORY "${WORK}/repos"
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Moved on after the pinned commit: the fetch must take the pin, not the newest.
    file(WRITE "${WORK}/repos/main/main.txt" "newer\n")
    git(-C main ${who} commit -q -a -m newer)
    set(${out_commit} "${commit}" PARENT_SCOPE)
endfunction()

if(CASE STREQUAL "missing")
    list(APPEND args -DDRAVENHOLD_THIRD_PARTY_DIR=${WORK}/tarballs)
    set(expect "${clap_ARCHIVE}" "${clap_SHA256}" "is not in ${WORK}/tarballs" "${clap_GIT}" "${clap_COMMIT}"
        "clap-libs/clap, clap-libs/clap-helpers" "-DDRAVENHOLD_THIRD_PARTY_DIR="
        "-DFETCHCONTENT_SOURCE_DIR_CLAP_JUCE_EXTENSIONS=" "leave the probe out")
elseif(CASE STREQUAL "mismatch")
    file(WRITE "${WORK}/tarballs/${clap_ARCHIVE}" "not the wrapper's sources\n")
    file(SHA256 "${WORK}/tarballs/${clap_ARCHIVE}" wrong)
    list(APPEND args -DDRAVENHOLD_THIRD_PARTY_DIR=${WORK}/tarballs)
    set(expect "SHA-256 mismatch" "expected ${clap_SHA256}" "found ${wrong}" "${clap_GIT}")
elseif(CASE STREQUAL "source-dir")
    # An unpacked tree named to FetchContent wins over the tarballs' folder.
    file(WRITE "${WORK}/unpacked/CMakeLists.txt" "")
    list(APPEND args -DFETCHCONTENT_SOURCE_DIR_CLAP_JUCE_EXTENSIONS=${WORK}/unpacked
        -DDRAVENHOLD_THIRD_PARTY_DIR=${WORK}/tarballs)
    set(expect_success ON)
    set(expect "source tree: ${WORK}/unpacked\n")
elseif(CASE STREQUAL "git")
    make_repository(commit)
    if(NOT commit)
        return()
    endif()
    list(APPEND args -DPROBE_NAME=probe -DPROBE_GIT=file://${WORK}/repos/main -DPROBE_COMMIT=${commit}
        -DPROBE_SUBMODULES=sub)
    set(expect_success ON)
    set(expect "source tree: ${WORK}/build/_deps/probe-src\n")
    set(expect_files "main.txt=main" "sub/sub.txt=sub")
elseif(CASE STREQUAL "git-no-submodules")
    # A pin without submodules (pluginval's) fetches none.
    make_repository(commit)
    if(NOT commit)
        return()
    endif()
    list(APPEND args -DPROBE_NAME=probe -DPROBE_GIT=file://${WORK}/repos/main -DPROBE_COMMIT=${commit})
    set(expect_success ON)
    set(expect_files "main.txt=main")
    set(expect_absent "sub/sub.txt")
elseif(CASE STREQUAL "git-unreachable")
    make_repository(commit)
    if(NOT commit)
        return()
    endif()
    list(APPEND args -DPROBE_NAME=probe -DPROBE_GIT=file://${WORK}/repos/nowhere -DPROBE_COMMIT=${commit}
        -DPROBE_SUBMODULES=sub)
    set(expect "fetching file://${WORK}/repos/nowhere at commit ${commit} failed" "git said:"
        "-DDRAVENHOLD_THIRD_PARTY_DIR=" "-DFETCHCONTENT_SOURCE_DIR_PROBE=")
elseif(CASE STREQUAL "tarball")
    if(NOT EXISTS "${THIRD_PARTY_DIR}/${clap_ARCHIVE}")
        message("SKIPPED: no ${clap_ARCHIVE} in DRAVENHOLD_THIRD_PARTY_DIR ('${THIRD_PARTY_DIR}')")
        return()
    endif()
    list(APPEND args -DDRAVENHOLD_THIRD_PARTY_DIR=${THIRD_PARTY_DIR})
    set(expect_success ON)
    set(expect "source tree: ${WORK}/build/_deps/clap_juce_extensions-src\n")
    set(expect_files "clap-libs/clap/include/clap/clap.h=" "clap-libs/clap-helpers/CMakeLists.txt=")
else()
    message(FATAL_ERROR "unknown case '${CASE}'")
endif()

if(GENERATOR)
    list(APPEND args -G "${GENERATOR}")
endif()
# Git refuses file:// submodules unless told (since 2.38.1); through the environment, so that the clone
# inside FetchContent's sub-build is told too.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=protocol.file.allow
                        GIT_CONFIG_VALUE_0=always
                        "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK}/build"
    -DDRAVENHOLD_SOURCE_DIR=${SOURCE_DIR} ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
# CMake wraps an error's text at spaces: compare with the lines joined.
string(REGEX REPLACE "\n  +" " " joined "${output}")

set(failures "")
if(expect_success AND NOT status EQUAL 0)
    string(APPEND failures "configure failed (${status}); ")
elseif(NOT expect_success AND status EQUAL 0)
    string(APPEND failures "configure succeeded where it must stop; ")
endif()
foreach(text IN LISTS expect)
    string(FIND "${output}" "${text}" at)
    string(FIND "${joined}" "${text}" at_joined)
    if(at EQUAL -1 AND at_joined EQUAL -1)
        string(APPEND failures "the output does not say '${text}'; ")
    endif()
endforeach()
foreach(item IN LISTS expect_files)
    string(REPLACE "=" ";" item "${item}")
    list(GET item 0 file)
    list(GET item 1 content)
    if(CASE STREQUAL "tarball")
        set(path "${WORK}/build/_deps/clap_juce_extensions-src/${file}")
    else()
        set(path "${WORK}/build/_deps/probe-src/${file}")
    endif()
    if(NOT EXISTS "${path}")
        string(APPEND failures "no ${file} in the fetched tree; ")
    elseif(content)
        file(READ "${path}" read)
        if(NOT read STREQUAL "${content}\n")
            string(APPEND failures "${file} holds '${read}', not '${content}' (the pinned commit's); ")
        endif()
    endif()
endforeach()

foreach(file IN LISTS expect_absent)
    if(EXISTS "${WORK}/build/_deps/probe-src/${file}")
        string(APPEND failures "${file} was fetched, though not pinned; ")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${CASE}: ${failures}\nThe configure's output:\n${output}")
endif()
message(STATUS "${CASE}: as expected")
