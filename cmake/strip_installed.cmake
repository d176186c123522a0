# Install step: strips the installed binaries the way Debian's own packages are stripped (no symbol
# table, no .comment or .note; the build ID stays), when the install asks for stripping.
if(NOT CMAKE_INSTALL_DO_STRIP)
    return()
endif()

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB plugins "${root}/lib/vst3/Dravenhold.vst3/Contents/*/*.so" "${root}/lib/lv2/Dravenhold.lv2/*.so"
                  "${root}/lib/clap/Quenford/Dravenhold.clap")
file(GLOB programs "${root}/bin/dravenhold" "${root}/bin/dravenhold-render")
if(NOT plugins OR NOT programs)
    message(FATAL_ERROR "nothing to strip under ${root}")
endif()

foreach(file ${plugins})
    execute_process(COMMAND ${DRAVENHOLD_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
                            ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(file ${programs})
    execute_process(COMMAND ${DRAVENHOLD_STRIP} --remove-section=.comment --remove-section=.note ${file}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
