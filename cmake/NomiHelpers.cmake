# nomi_add_test(<name> [DATABASE] SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#               [ENV <VAR=value...>] [TIMEOUT <seconds>])
# One GoogleTest program, registered with ctest as a single test.
function(nomi_add_test name)
    cmake_parse_arguments(T "DATABASE" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name} PRIVATE
        NOMI_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        NOMI_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
        NOMI_STAGE_DIR="${NOMI_STAGE_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
    if(T_DATABASE)
        # Tests on the shared private database server run one at a time.
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK nomi_database)
        list(APPEND T_LABELS database)
    endif()
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# nomi_stage_program(<target>): put a program or shared library in NomiBin.
function(nomi_stage_binary target)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${NOMI_BIN_DIR}"
        LIBRARY_OUTPUT_DIRECTORY "${NOMI_BIN_DIR}")
endfunction()
