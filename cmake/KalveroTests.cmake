# One Qt Test executable per file matching PATTERN (default tst_*.cpp) in the calling folder.
function(kalvero_tests_in_folder)
    cmake_parse_arguments(ARG "" "PATTERN" "LIBS" ${ARGN})
    if(NOT ARG_PATTERN)
        set(ARG_PATTERN "tst_*.cpp")
    endif()
    get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    file(GLOB _tests CONFIGURE_DEPENDS ${ARG_PATTERN})
    foreach(_src ${_tests})
        get_filename_component(_name ${_src} NAME_WE)
        set(_target ${_folder}_${_name})
        add_executable(${_target} ${_src})
        target_link_libraries(${_target} PRIVATE ${ARG_LIBS} Qt6::Test)
        if(KALVERO_TSAN)
            # Qt's recursive mutex and queued calls made known to ThreadSanitizer (Qt is not built with it).
            target_sources(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tsan/qtsync.cpp)
            target_link_libraries(${_target} PRIVATE ${CMAKE_DL_LIBS})
        endif()
        set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        add_test(NAME ${_target} COMMAND ${_target})
        set_tests_properties(${_target} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0"
            TIMEOUT 300)
        if(KALVERO_TSAN)
            # ThreadSanitizer runs a test five to fifteen times slower.
            set_tests_properties(${_target} PROPERTIES TIMEOUT 1800)
        endif()
    endforeach()
endfunction()

# The test `target` (made by kalvero_tests_in_folder) run again at each screen scale of SCALES
# (QT_SCALE_FACTOR), as "<target>_<scale>".
function(kalvero_scaled_test_runs target)
    cmake_parse_arguments(ARG "" "" "SCALES" ${ARGN})
    foreach(_scale ${ARG_SCALES})
        add_test(NAME ${target}_${_scale} COMMAND ${target})
        set_tests_properties(${target}_${_scale} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;QT_SCALE_FACTOR=${_scale}"
            TIMEOUT 300)
        if(KALVERO_TSAN)
            set_tests_properties(${target}_${_scale} PROPERTIES TIMEOUT 1800)
        endif()
    endforeach()
endfunction()
