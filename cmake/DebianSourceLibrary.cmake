# Static libraries built from Debian's own source packages, for code that must live inside our binaries
# (a shared copy could be swapped by whatever copy a host process loaded first).
#
#   debian_source_library(<package> VERSION <upstream version> [DEBIAN_VERSION <x.y-z>]
#                         [CMAKE_ARGS <arg>...] [POST_INSTALL_SCRIPT <file.cmake>]
#                         PREFIX_VARIABLE <variable>)
#
# Fetches the source package with `apt-get source` from the archives the machine's apt already uses,
# through a private source list and private apt state (the machine's apt configuration never changes),
# builds it with the current compilers, flags and toolchain file as a position-independent static
# library with hidden symbols, installs it into a cache folder and sets <variable> to that folder. A
# later configure, from any checkout, finds the finished folder and neither fetches nor builds again.
# POST_INSTALL_SCRIPT runs after the install with SOURCE_DIR (the unpacked tree) and PREFIX set, for
# headers a package leaves out or needs mended. When an archive lists a source version it does not
# serve, the other listed versions of the same upstream release are tried, newest first.
#
# The cache lives under DRAVENHOLD_DEPS_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/dravenhold/deps), one
# folder per toolchain key (system, processor, compiler, and a hash of everything that changes the
# build) and package: <cache>/<key>/<package>-<version>. Fetching needs dpkg-dev (dpkg-source).

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_dravenhold_user_cache "$ENV{XDG_CACHE_HOME}")
else()
    set(_dravenhold_user_cache "$ENV{HOME}/.cache")
endif()
set(DRAVENHOLD_DEPS_CACHE "${_dravenhold_user_cache}/dravenhold/deps"
    CACHE PATH "Where static libraries built from Debian source packages are kept between builds")

# A deb-src line for every archive (URI, suite, components, key) that the machine's apt sources name.
function(_debian_source_lines out)
    set(lines "")
    file(GLOB deb822 /etc/apt/sources.list.d/*.sources)
    foreach(file IN LISTS deb822)
        file(READ "${file}" text)
        # One list element per stanza; stanzas are separated by blank lines.
        string(REPLACE ";" "," text "${text}")
        string(REGEX REPLACE "\n[ \t]*\n" ";" stanzas "${text}")
        foreach(stanza IN LISTS stanzas)
            set(stanza "\n${stanza}\n")
            foreach(field Types URIs Suites Components Signed-By Enabled)
                set(${field} "")
                if(stanza MATCHES "\n${field}:[ \t]*([^\n]*)\n")
                    string(STRIP "${CMAKE_MATCH_1}" value)
                    string(REGEX REPLACE "[ \t]+" ";" ${field} "${value}")
                endif()
            endforeach()
            if(NOT "deb" IN_LIST Types OR "${Enabled}" STREQUAL "no" OR NOT URIs OR NOT Suites)
                continue()
            endif()
            set(options "")
            # A key given as a path; an inline key block cannot travel in a one-line entry.
            if(Signed-By MATCHES "^/[^;]*$")
                set(options "[signed-by=${Signed-By}] ")
            endif()
            string(REPLACE ";" " " components "${Components}")
            foreach(uri IN LISTS URIs)
                foreach(suite IN LISTS Suites)
                    list(APPEND lines "deb-src ${options}${uri} ${suite} ${components}")
                endforeach()
            endforeach()
        endforeach()
    endforeach()

    file(GLOB one_line /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
    foreach(file IN LISTS one_line)
        file(STRINGS "${file}" entries REGEX "^[ \t]*deb[ \t]")
        foreach(entry IN LISTS entries)
            string(REGEX REPLACE "^[ \t]*deb[ \t]+" "deb-src " entry "${entry}")
            list(APPEND lines "${entry}")
        endforeach()
    endforeach()

    list(REMOVE_DUPLICATES lines)
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The upstream version of a source package as the running release has it, read from one of its binary
# packages: the installed one (whose headers the build may also read, as with Highway's header-only maths),
# else apt's candidate. No table of versions per release to keep.
#   debian_upstream_version(<variable> <binary package>)
function(debian_upstream_version out binary)
    find_program(DPKG_QUERY dpkg-query)
    set(version "")
    if(DPKG_QUERY)
        # One line per architecture installed (amd64 and arm64 beside it): multiarch keeps them at one version.
        execute_process(COMMAND ${DPKG_QUERY} -W [=[-f=${db:Status-Status} ${source:Upstream-Version}\n]=] ${binary}
                        OUTPUT_VARIABLE installed ERROR_QUIET RESULT_VARIABLE result)
        if(result EQUAL 0 AND "\n${installed}" MATCHES "\ninstalled ([^ \n]+)")
            set(version "${CMAKE_MATCH_1}")
        endif()
    endif()
    if(NOT version)
        find_program(APT_CACHE apt-cache)
        if(APT_CACHE)
            execute_process(COMMAND ${APT_CACHE} policy ${binary} OUTPUT_VARIABLE policy ERROR_QUIET)
            if(policy MATCHES "\n[ \t]*Candidate:[ \t]*([^ \t\n]+)" AND NOT CMAKE_MATCH_1 STREQUAL "(none)")
                # Without the epoch and the Debian revision.
                string(REGEX REPLACE "^[0-9]+:" "" version "${CMAKE_MATCH_1}")
                string(REGEX REPLACE "-[^-]*$" "" version "${version}")
            endif()
        endif()
    endif()
    if(NOT version)
        message(FATAL_ERROR "Cannot tell which version of ${binary}'s source this release has: install ${binary}")
    endif()
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

function(_debian_source_run what log)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE "${log}" ERROR_FILE "${log}.err")
    if(NOT result EQUAL 0)
        file(READ "${log}" output)
        file(READ "${log}.err" errors)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}\n${errors}")
    endif()
endfunction()

function(debian_source_library package)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;DEBIAN_VERSION;PREFIX_VARIABLE;POST_INSTALL_SCRIPT" "CMAKE_ARGS")
    if(NOT arg_VERSION OR NOT arg_PREFIX_VARIABLE)
        message(FATAL_ERROR "debian_source_library(${package}): VERSION and PREFIX_VARIABLE are required")
    endif()

    # Everything that changes the built library picks its folder.
    set(build_args
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_LIBDIR=lib
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DBUILD_SHARED_LIBS=OFF
        -DCMAKE_C_VISIBILITY_PRESET=hidden
        -DCMAKE_CXX_VISIBILITY_PRESET=hidden
        -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON
        "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}"
        "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
        "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}"
        "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
        ${arg_CMAKE_ARGS})
    set(key_text "${package} ${arg_VERSION} ${arg_DEBIAN_VERSION} ${build_args} ${CMAKE_CXX_COMPILER_VERSION}")
    if(arg_POST_INSTALL_SCRIPT)
        file(READ "${arg_POST_INSTALL_SCRIPT}" script_text)
        string(APPEND key_text " ${script_text}")
    endif()
    if(CMAKE_TOOLCHAIN_FILE)
        get_filename_component(toolchain "${CMAKE_TOOLCHAIN_FILE}" ABSOLUTE)
        list(APPEND build_args "-DCMAKE_TOOLCHAIN_FILE=${toolchain}")
        file(READ "${toolchain}" toolchain_text)
        string(APPEND key_text " ${toolchain_text}")
    endif()
    string(SHA256 hash "${key_text}")
    string(SUBSTRING "${hash}" 0 12 hash)
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}" key)
    set(prefix "${DRAVENHOLD_DEPS_CACHE}/${key}-${hash}/${package}-${arg_VERSION}")
    set(stamp "${prefix}/.built")
    set(${arg_PREFIX_VARIABLE} "${prefix}" PARENT_SCOPE)
    set_property(GLOBAL APPEND PROPERTY DRAVENHOLD_STATIC_COMPONENTS ${package})

    if(EXISTS "${stamp}")
        return()
    endif()

    # Builds in other checkouts may want the same folder at the same time: one builds, the others wait.
    get_filename_component(parent "${prefix}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(LOCK "${prefix}.lock" GUARD FUNCTION TIMEOUT 1800)
    if(EXISTS "${stamp}")
        return()
    endif()

    message(STATUS "Building ${package} ${arg_VERSION} from Debian's source package into ${prefix}")
    set(work "${prefix}.work")
    file(REMOVE_RECURSE "${work}" "${prefix}")
    file(MAKE_DIRECTORY "${work}/apt/lists/partial" "${work}/apt/cache/archives/partial" "${work}/src")

    find_program(APT_GET apt-get)
    find_program(DPKG_SOURCE dpkg-source)
    if(NOT APT_GET OR NOT DPKG_SOURCE)
        message(FATAL_ERROR "Building ${package} from its Debian source package needs apt-get and dpkg-source "
                            "(Debian: dpkg-dev)")
    endif()

    _debian_source_lines(lines)
    if(NOT lines)
        message(FATAL_ERROR "No apt archive found in /etc/apt/sources.list or /etc/apt/sources.list.d")
    endif()
    string(REPLACE ";" "\n" lines "${lines}")
    file(WRITE "${work}/apt/sources.list" "${lines}\n")

    set(apt_options
        -o "Dir::Etc::SourceList=${work}/apt/sources.list"
        -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=${work}/apt/lists"
        -o "Dir::Cache=${work}/apt/cache")
    _debian_source_run("apt-get update (private source list)" "${work}/update.log"
                       ${APT_GET} ${apt_options} update)

    set(request "${package}")
    if(arg_DEBIAN_VERSION)
        set(request "${package}=${arg_DEBIAN_VERSION}")
    endif()
    execute_process(COMMAND ${APT_GET} ${apt_options} source ${request}
                    WORKING_DIRECTORY "${work}/src" RESULT_VARIABLE result
                    OUTPUT_FILE "${work}/source.log" ERROR_FILE "${work}/source.log.err")
    if(NOT result EQUAL 0 AND NOT arg_DEBIAN_VERSION)
        # A security archive may list a newer .dsc than it serves: the other listed versions, newest first.
        find_program(APT_CACHE apt-cache)
        execute_process(COMMAND ${APT_CACHE} ${apt_options} showsrc ${package}
                        OUTPUT_VARIABLE listing ERROR_QUIET)
        string(REGEX MATCHALL "\nVersion: [^\n]+" versions "\n${listing}")
        list(TRANSFORM versions REPLACE "\nVersion: " "")
        list(SORT versions COMPARE NATURAL ORDER DESCENDING)
        foreach(version IN LISTS versions)
            file(REMOVE_RECURSE "${work}/src")
            file(MAKE_DIRECTORY "${work}/src")
            set(request "${package}=${version}")
            execute_process(COMMAND ${APT_GET} ${apt_options} source ${request}
                            WORKING_DIRECTORY "${work}/src" RESULT_VARIABLE result
                            OUTPUT_FILE "${work}/source.log" ERROR_FILE "${work}/source.log.err")
            if(result EQUAL 0)
                break()
            endif()
        endforeach()
    endif()
    if(NOT result EQUAL 0)
        # An archive may list a revision whose .dsc and Debian changes it does not serve while it serves the
        # upstream tarball, which apt-get fetched before failing: built from that, without Debian's changes.
        file(GLOB orig "${work}/src/${package}_${arg_VERSION}.orig.tar.*")
        if(orig)
            list(GET orig 0 orig)
            message(STATUS "${request}: the archive serves no .dsc; building from its upstream tarball")
            execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${orig}" WORKING_DIRECTORY "${work}/src"
                            RESULT_VARIABLE result)
        endif()
    endif()
    if(NOT result EQUAL 0)
        file(READ "${work}/source.log.err" errors)
        message(FATAL_ERROR "apt-get source ${request} failed (${result}):\n${errors}")
    endif()

    # The unpacked tree is named after the upstream version: the one we asked for, or stop.
    file(GLOB tree LIST_DIRECTORIES true "${work}/src/*-${arg_VERSION}")
    list(FILTER tree EXCLUDE REGEX "\\.(tar|orig|debian|dsc)")
    if(NOT tree)
        file(GLOB offered RELATIVE "${work}/src" "${work}/src/*")
        message(FATAL_ERROR "apt-get source ${request} did not give version ${arg_VERSION} (got: ${offered})")
    endif()
    list(GET tree 0 tree)

    set(generator_args -G "${CMAKE_GENERATOR}")
    if(CMAKE_MAKE_PROGRAM)
        list(APPEND generator_args "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}")
    endif()
    include(ProcessorCount)
    ProcessorCount(jobs)
    if(jobs EQUAL 0)
        set(jobs 2)
    endif()

    _debian_source_run("Configuring ${package}" "${work}/configure.log"
                       ${CMAKE_COMMAND} -S "${tree}" -B "${work}/build" ${generator_args}
                       "-DCMAKE_INSTALL_PREFIX=${prefix}" ${build_args})
    _debian_source_run("Building ${package}" "${work}/build.log"
                       ${CMAKE_COMMAND} --build "${work}/build" --parallel ${jobs})
    _debian_source_run("Installing ${package}" "${work}/install.log"
                       ${CMAKE_COMMAND} --install "${work}/build")
    if(arg_POST_INSTALL_SCRIPT)
        _debian_source_run("Finishing ${package}" "${work}/post-install.log"
                           ${CMAKE_COMMAND} "-DSOURCE_DIR=${tree}" "-DPREFIX=${prefix}" -P "${arg_POST_INSTALL_SCRIPT}")
    endif()

    file(WRITE "${stamp}" "${package} ${arg_VERSION} from ${request}\n${build_args}\n")
    file(REMOVE_RECURSE "${work}")
endfunction()
