# Compiles the artwork into BinaryData with fixed symbol names, whatever the files are called.
set(DRAVENHOLD_RESOURCE_MAP
    "0:knob_face.png"
    "2:caption_overlay.png"
    "3:led_off.png"
    "4:led_on.png"
    "5:knob_sheen.png"
    "6:knob_shadow.png"
    "7:knob_shading.png"
    "8:enclosure_background.png"
    "9:switch_off.png"
    "10:switch_on.png")

set(binary_data_dir ${CMAKE_CURRENT_BINARY_DIR}/binary_data)
set(resource_files)
foreach(entry IN LISTS DRAVENHOLD_RESOURCE_MAP)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 1 file)
    list(APPEND resource_files ${CMAKE_CURRENT_SOURCE_DIR}/Resources/${file})
endforeach()

add_custom_command(
    OUTPUT ${binary_data_dir}/BinaryData.h ${binary_data_dir}/BinaryData.cpp
    COMMAND ${CMAKE_COMMAND} -D "MAP=${DRAVENHOLD_RESOURCE_MAP}" -D SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/Resources
            -D OUTPUT_DIR=${binary_data_dir} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GenerateBinaryData.cmake
    DEPENDS ${resource_files} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GenerateBinaryData.cmake
    COMMENT "Embedding artwork"
    VERBATIM)

add_library(dravenhold_binary_data STATIC ${binary_data_dir}/BinaryData.cpp)
target_include_directories(dravenhold_binary_data PUBLIC ${binary_data_dir})
target_link_libraries(Dravenhold PUBLIC dravenhold_binary_data)
