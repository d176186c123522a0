# Paths of the checkout and the build that a test program reads, compiled into one small file of the
# program's own (tests/support/TestPaths.h names them): the program's other files then compile the same in
# any checkout, and the compiler cache reuses them from one clone to the next.
#   dravenhold_test_paths(TARGET NAME="VALUE"...)
function(dravenhold_test_paths target)
    add_library(${target}_paths OBJECT ${CMAKE_SOURCE_DIR}/tests/support/TestPaths.cpp)
    target_compile_definitions(${target}_paths PRIVATE ${ARGN})
    target_compile_options(${target}_paths PRIVATE ${DRAVENHOLD_WARNING_FLAGS})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_paths>)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endfunction()
