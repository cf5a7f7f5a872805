# The platform of the widget tests: offscreen, on a screen of the desk's
# smallest size.
set(NOMI_TEST_SCREEN "${CMAKE_SOURCE_DIR}/tests/balloons/screen-1024.json")
set(NOMI_TEST_PLATFORM "QT_QPA_PLATFORM=offscreen:configfile=${NOMI_TEST_SCREEN}")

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
    # Every window a test draws stands on the desk's smallest screen,
    # 1024 x 768, as the cashier sees it (Qt's offscreen platform alone
    # gives 800 x 600): its pictures and layout checks see that layout. A
    # test may name another screen in its ENV; a plain
    # "QT_QPA_PLATFORM=offscreen" there means the desk's screen too.
    list(TRANSFORM T_ENV REPLACE "^QT_QPA_PLATFORM=offscreen$" "${NOMI_TEST_PLATFORM}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${NOMI_TEST_PLATFORM};${T_ENV}")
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

# ---- Logic libraries link no widgets ------------------------------------------
# nomi_logic_library(<target>...): the libraries that hold the program's
# logic (money, members, protocols, local mode), tested without a window.
# They may link Qt Core, Network, Sql and Xml and our own logic libraries,
# never Qt Gui or Widgets; nomi_check_logic_libraries() at the end of the
# configuration fails it for any that does, naming the library and the way
# it reaches the widgets.
function(nomi_logic_library)
    set_property(GLOBAL APPEND PROPERTY NOMI_LOGIC_LIBRARIES ${ARGN})
endfunction()

# The first forbidden library in the link closure of `target`, as a chain
# "a -> b -> Qt6::Widgets", in `out` (empty when none).
function(_nomi_forbidden_link target chain out)
    set(${out} "" PARENT_SCOPE)
    if(NOT TARGET ${target})
        return()
    endif()
    get_property(seen GLOBAL PROPERTY _NOMI_LINK_SEEN)
    if(target IN_LIST seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _NOMI_LINK_SEEN ${target})
    get_target_property(type ${target} TYPE)
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND deps ${direct})
        endif()
    endif()
    get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
    if(iface)
        list(APPEND deps ${iface})
    endif()
    foreach(dep IN LISTS deps)
        # $<LINK_ONLY:x> is how a static library passes on a private link.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
        if(dep MATCHES "^\\$<" OR dep STREQUAL "")
            continue()
        endif()
        if(dep MATCHES "^Qt6?::(Widgets|Gui|OpenGL|WebEngine.*|PrintSupport)$")
            set(${out} "${chain} -> ${dep}" PARENT_SCOPE)
            return()
        endif()
        _nomi_forbidden_link(${dep} "${chain} -> ${dep}" found)
        if(found)
            set(${out} "${found}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(nomi_check_logic_libraries)
    get_property(libraries GLOBAL PROPERTY NOMI_LOGIC_LIBRARIES)
    foreach(library IN LISTS libraries)
        set_property(GLOBAL PROPERTY _NOMI_LINK_SEEN "")
        _nomi_forbidden_link(${library} "${library}" found)
        if(found)
            message(FATAL_ERROR "The logic library ${library} links Qt widgets (${found}). "
                                "Logic libraries link Qt Core, Network, Sql and Xml only; "
                                "put its windows in a library of their own above it.")
        endif()
    endforeach()
endfunction()

# Adds every folder under the current source folder that has a
# CMakeLists.txt, in name order (the sub-folders of a library add their
# sources to it; tests/ and sim/ hold one area or peer per folder).
function(nomi_add_subfolders)
    file(GLOB _subs LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT _subs)
    foreach(sub IN LISTS _subs)
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${sub}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt")
            add_subdirectory(${sub})
        endif()
    endforeach()
endfunction()

# ---- The targets of the build --------------------------------------------------
# Every target made in `dir` and the folders below it, in `out`.
function(nomi_targets_under dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        nomi_targets_under("${sub}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()
