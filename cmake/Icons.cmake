# Icons drawn from their SVGs at the build: the desktop's icon sizes for the package, and the tray icon's sizes,
# so that Ledgerly renders no SVG when it starts.
add_executable(render_icon packaging/RenderIcon.cpp)
target_link_libraries(render_icon PRIVATE Qt6::Gui Qt6::Svg ledgerly_warnings)

# ledgerly_render_icon(<list var> SVG <file> OUTPUT <path with @SIZE@> SIZES <pixels>...): one square PNG for
# each size; the list of them goes into <list var>.
function(ledgerly_render_icon files)
    cmake_parse_arguments(R "" "SVG;OUTPUT" "SIZES" ${ARGN})
    set(rendered)
    foreach(size ${R_SIZES})
        string(REPLACE "@SIZE@" "${size}" file "${R_OUTPUT}")
        get_filename_component(folder "${file}" DIRECTORY)
        add_custom_command(OUTPUT "${file}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                    $<TARGET_FILE:render_icon> "${R_SVG}" "${file}" ${size}
            DEPENDS render_icon "${R_SVG}"
            VERBATIM)
        list(APPEND rendered "${file}")
    endforeach()
    set(${files} ${rendered} PARENT_SCOPE)
endfunction()
