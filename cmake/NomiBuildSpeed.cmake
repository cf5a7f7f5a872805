# What makes a build of the whole tree shorter without changing what it
# builds: split debug information for the Debug build, the tests' shared
# fixtures compiled once (nomi_share_test_fixtures), and, when asked for,
# precompiled headers shared between the targets (nomi_precompile_headers).
# scripts/buildtime measures a build.

# NOMI_PRECOMPILED_HEADERS (the top CMakeLists.txt, with the compiler
# cache's settings for it) turns the precompiled headers on.

# ---- Split debug information ----------------------------------------------
# The debug information of a Debug build stays in the .dwo file beside each
# object instead of being copied into every library and program that links
# it: the links of the test programs read and write a tenth of the bytes.
# The line tables stay in the programs (a backtrace has its file and line
# without the .dwo files); gdb reads the .dwo files from the build folder.
option(NOMI_SPLIT_DWARF "Keep a Debug build's debug information in .dwo files beside the objects" ON)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gsplit-dwarf NOMI_HAVE_SPLIT_DWARF)
if(NOMI_SPLIT_DWARF AND NOMI_HAVE_SPLIT_DWARF)
    add_compile_options($<$<CONFIG:Debug>:-gsplit-dwarf>)
endif()

# ---- The targets of the build --------------------------------------------------
# The libraries whose usage requirements (include folders, definitions,
# compile options) reach the compiles of `target`: those it links, and what
# they pass on through their interfaces, not what they only link
# ($<LINK_ONLY:...>). Our targets and imported ones such as Qt6::Widgets,
# in `out`. An imported target is seen here only when it is global
# (pkg_check_modules(... IMPORTED_TARGET GLOBAL ...)).
function(nomi_usage_closure target out)
    set(closure "")
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
        get_target_property(direct ${target} LINK_LIBRARIES)
        _nomi_closure_of("${direct}" closure)
    endif()
    set(${out} ${closure} PARENT_SCOPE)
endfunction()

# Each target of the list `deps` and what its interface passes on, in
# `out` (generator expressions and names that are no target left out).
function(_nomi_closure_of deps out)
    set(closure "")
    foreach(dep IN LISTS deps)
        if(dep MATCHES "^\\$<" OR dep STREQUAL "" OR NOT TARGET ${dep})
            continue()
        endif()
        _nomi_interface_closure(${dep} more)
        list(APPEND closure ${more})
    endforeach()
    list(REMOVE_DUPLICATES closure)
    set(${out} ${closure} PARENT_SCOPE)
endfunction()

# `dep` and what its interface passes on, in `out`; computed once a target.
function(_nomi_interface_closure dep out)
    get_target_property(aliased ${dep} ALIASED_TARGET)
    if(aliased)
        set(dep ${aliased})
    endif()
    get_property(known GLOBAL PROPERTY "_NOMI_CLOSURE_DONE_${dep}" SET)
    if(known)
        get_property(closure GLOBAL PROPERTY "_NOMI_CLOSURE_${dep}")
        set(${out} ${closure} PARENT_SCOPE)
        return()
    endif()
    # A cycle ends here.
    set_property(GLOBAL PROPERTY "_NOMI_CLOSURE_DONE_${dep}" TRUE)
    set_property(GLOBAL PROPERTY "_NOMI_CLOSURE_${dep}" "${dep}")
    get_target_property(iface ${dep} INTERFACE_LINK_LIBRARIES)
    _nomi_closure_of("${iface}" passed)
    set(closure ${dep} ${passed})
    list(REMOVE_DUPLICATES closure)
    set_property(GLOBAL PROPERTY "_NOMI_CLOSURE_${dep}" "${closure}")
    set(${out} ${closure} PARENT_SCOPE)
endfunction()

# ---- Precompiled headers -------------------------------------------------------
# Off by default: GCC 12 writes a precompiled header of these headers of
# 140 to 280 MB, and reading one in costs a compile about as much processor
# time (mostly the system's, mapping it in) as parsing the headers it
# saves (docs/testing.md, "Build times"). -DNOMI_PRECOMPILED_HEADERS=ON
# turns them on, for a compiler that loads them cheaply.
# The headers almost every source parses again: Qt Core (and Network where
# linked), Gui and Widgets where linked, GoogleTest and GoogleMock in the
# tests. Qt Test stays out: its headers depend on which Qt modules a target
# links (QT_WIDGETS_LIB and the like), which differ from test to test.
set(NOMI_PCH_CORE
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
    <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMap> <QMutex> <QObject> <QPointer>
    <QProcess> <QRegularExpression> <QSet> <QString> <QStringList> <QTemporaryDir> <QThread>
    <QTimer> <QUrl> <QVariant>
    <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <string> <vector>)
set(NOMI_PCH_NETWORK <QHostAddress> <QTcpServer> <QTcpSocket>)
set(NOMI_PCH_WIDGETS
    <QAbstractButton> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFontMetrics> <QGroupBox>
    <QGuiApplication> <QHeaderView> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMessageBox>
    <QMouseEvent> <QPainter> <QPixmap> <QPushButton> <QScreen> <QTabWidget> <QTableWidget>
    <QVBoxLayout> <QWidget>)
set(NOMI_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# The target that compiles the precompiled header of one kind of target,
# named in `out`. A precompiled header serves only compiles with the same
# code model (-fPIC for libraries, -fPIE for programs) and, for its Qt and
# GoogleTest headers, the same macros; the rest of the flags (warnings,
# sanitizers, debug information) are the build's own for every target, and
# the macros of a target that the headers do not look at (its paths, its
# QT_*_LIB) do not matter. `kind` is
# "<pic|pie>-<core|widgets|none>[-net][-test][-mt][-v<visibility>[-inl]]".
function(nomi_pch_owner kind out)
    set(owner "nomi_pch_${kind}")
    string(REPLACE "-" "_" owner "${owner}")
    if(NOT TARGET ${owner})
        add_library(${owner} OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch/pchowner.cpp")
        set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        set(headers "")
        set(libs "")
        if(kind MATCHES "-(core|widgets)")
            list(APPEND headers ${NOMI_PCH_CORE})
            list(APPEND libs Qt6::Core)
        endif()
        if(kind MATCHES "-net")
            list(APPEND headers ${NOMI_PCH_NETWORK})
            list(APPEND libs Qt6::Network)
        endif()
        if(kind MATCHES "-widgets")
            list(APPEND headers ${NOMI_PCH_WIDGETS})
            list(APPEND libs Qt6::Widgets)
        endif()
        if(kind MATCHES "-test")
            list(APPEND headers ${NOMI_PCH_TEST})
            list(APPEND libs GTest::gtest GTest::gmock)
        endif()
        if(kind MATCHES "-mt")
            target_compile_options(${owner} PRIVATE -pthread)
        endif()
        target_link_libraries(${owner} PRIVATE ${libs})
        if(kind MATCHES "^pie-")
            # Compiled as a program's sources are.
            set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
            target_compile_options(${owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
        else()
            set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        endif()
        if(kind MATCHES "-v([a-z]+)(-inl)?$")
            set_target_properties(${owner} PROPERTIES CXX_VISIBILITY_PRESET ${CMAKE_MATCH_1})
            if(CMAKE_MATCH_2)
                set_target_properties(${owner} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
            endif()
        endif()
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            # Without its time stamp the precompiled header of a new build
            # is the same file as before, and the compiler cache serves
            # the compiles that use it.
            target_compile_options(${owner} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        endif()
        target_precompile_headers(${owner} PRIVATE ${headers})
    endif()
    set(${out} ${owner} PARENT_SCOPE)
endfunction()

# Gives every C++ target of the build the precompiled header of its kind,
# compiled once for all targets of that kind (REUSE_FROM). A target with C
# sources, or with DISABLE_PRECOMPILE_HEADERS or headers of its own, is
# left as it is.
function(nomi_precompile_headers)
    if(NOT NOMI_PRECOMPILED_HEADERS)
        return()
    endif()
    nomi_targets_under("${CMAKE_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR target MATCHES "^nomi_pch_")
            continue()
        endif()
        get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(disabled OR own OR reused)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(dir ${target} SOURCE_DIR)
        set(cxx FALSE)
        set(c FALSE)
        foreach(src IN LISTS sources)
            if(src MATCHES "\\.(cpp|cc|cxx)$")
                set(cxx TRUE)
                # A source that changes a Qt or GoogleTest setting before
                # its includes (#undef QT_NO_CAST_FROM_ASCII) cannot start
                # from headers compiled with the setting as it was.
                get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${dir}")
                if(EXISTS "${path}")
                    file(STRINGS "${path}" changed REGEX "^[ \t]*#[ \t]*undef[ \t]+(QT_|GTEST_)")
                    if(changed)
                        set_source_files_properties("${path}" TARGET_DIRECTORY ${target}
                            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
                    endif()
                endif()
            elseif(src MATCHES "\\.c$")
                set(c TRUE)
            endif()
        endforeach()
        if(NOT cxx OR c)
            continue()
        endif()
        nomi_usage_closure(${target} closure)
        set(qt none)
        if("Qt6::Widgets" IN_LIST closure)
            set(qt widgets)
        elseif("Qt6::Core" IN_LIST closure)
            set(qt core)
        endif()
        set(net "")
        if(NOT qt STREQUAL "none" AND "Qt6::Network" IN_LIST closure)
            set(net "-net")
        endif()
        set(test "")
        if("GTest::gtest" IN_LIST closure OR "GTest::gmock" IN_LIST closure)
            set(test "-test")
        endif()
        # Clang also refuses a precompiled header made without -pthread in a
        # compile with it (which a linked library, such as pcsc-lite, asks for).
        set(mt "")
        foreach(dep IN LISTS closure)
            get_target_property(options ${dep} INTERFACE_COMPILE_OPTIONS)
            if(options MATCHES "-pthread")
                set(mt "-mt")
                break()
            endif()
        endforeach()
        if(qt STREQUAL "none" AND NOT test)
            continue()
        endif()
        if(type STREQUAL "EXECUTABLE")
            set(model pie)
        else()
            set(model pic)
        endif()
        # Clang refuses a precompiled header made with another default
        # visibility (the plug-in libraries hide their symbols).
        set(vis "")
        get_target_property(preset ${target} CXX_VISIBILITY_PRESET)
        if(preset)
            set(vis "-v${preset}")
            get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
            if(inlines)
                string(APPEND vis "-inl")
            endif()
        endif()
        nomi_pch_owner("${model}-${qt}${net}${test}${mt}${vis}" owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endforeach()
endfunction()

# ---- The tests' shared fixtures ---------------------------------------------------
# nomi_test_fixture(<source> LIBS <targets...> [INCLUDES <folders...>])
# A fixture or helper source that several test programs list among their
# sources (relative to tests/): each program links a static library of it
# instead, so that it is compiled once. LIBS are what the source itself
# needs, INCLUDES the folders (under tests/) of its quoted includes. Fixtures
# that use others come before them.
function(nomi_test_fixture source)
    cmake_parse_arguments(F "" "" "LIBS;INCLUDES" ${ARGN})
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}/tests")
    set_property(GLOBAL APPEND PROPERTY NOMI_TEST_FIXTURES "${path}")
    set_property(GLOBAL PROPERTY "NOMI_TEST_FIXTURE_LIBS_${path}" ${F_LIBS})
    set(includes "${CMAKE_SOURCE_DIR}")
    foreach(dir IN LISTS F_INCLUDES)
        list(APPEND includes "${CMAKE_SOURCE_DIR}/tests/${dir}")
    endforeach()
    set_property(GLOBAL PROPERTY "NOMI_TEST_FIXTURE_INCLUDES_${path}" ${includes})
    # The names the source and its header could read from the compile
    # definitions of a test program.
    get_filename_component(dir "${path}" DIRECTORY)
    get_filename_component(base "${path}" NAME_WE)
    file(READ "${path}" text)
    if(EXISTS "${dir}/${base}.h")
        file(READ "${dir}/${base}.h" header)
        string(APPEND text "${header}")
    endif()
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${text}")
    list(REMOVE_DUPLICATES words)
    set_property(GLOBAL PROPERTY "NOMI_TEST_FIXTURE_WORDS_${path}" "${words}")
endfunction()

# The library of the fixture `path` compiled with the definitions `defs`
# (those of the test program that the fixture reads), in `out`: one library
# for every set of such values, so that every program's fixture is compiled
# exactly as it was among the program's own sources.
function(_nomi_fixture_library path defs out)
    get_property(variants GLOBAL PROPERTY "NOMI_TEST_FIXTURE_VARIANTS_${path}")
    string(MD5 key "${defs}")
    list(FIND variants "${key}" index)
    get_filename_component(base "${path}" NAME_WE)
    if(index EQUAL -1)
        list(LENGTH variants index)
        set(library "nomi_fixture_${base}")
        if(index GREATER 0)
            string(APPEND library "_${index}")
        endif()
        add_library(${library} STATIC "${path}")
        get_property(words GLOBAL PROPERTY "NOMI_TEST_FIXTURE_WORDS_${path}")
        if(NOT "Q_OBJECT" IN_LIST words)
            set_target_properties(${library} PROPERTIES AUTOMOC OFF)
        endif()
        get_property(libs GLOBAL PROPERTY "NOMI_TEST_FIXTURE_LIBS_${path}")
        get_property(includes GLOBAL PROPERTY "NOMI_TEST_FIXTURE_INCLUDES_${path}")
        # What the fixture needs to compile is its own: the programs get the
        # libraries to link only, so that their own sources compile as before.
        target_link_libraries(${library} PRIVATE ${libs} GTest::gtest GTest::gmock Threads::Threads)
        target_include_directories(${library} PRIVATE ${includes})
        target_compile_definitions(${library} PRIVATE ${defs})
        set_property(GLOBAL APPEND PROPERTY "NOMI_TEST_FIXTURE_VARIANTS_${path}" "${key}")
    else()
        set(library "nomi_fixture_${base}")
        if(index GREATER 0)
            string(APPEND library "_${index}")
        endif()
    endif()
    set(${out} ${library} PARENT_SCOPE)
endfunction()

# Takes the registered fixtures out of the sources of every program under
# the current folder and links their libraries instead (with the fixture's
# header, so that moc runs on it once, in its library). Call it after the
# programs are made and given their definitions.
function(nomi_share_test_fixtures)
    get_property(fixtures GLOBAL PROPERTY NOMI_TEST_FIXTURES)
    nomi_targets_under("${CMAKE_CURRENT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "EXECUTABLE")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(dir ${target} SOURCE_DIR)
        set(found "")
        set(paths "")
        foreach(src IN LISTS sources)
            if(src MATCHES "^\\$<")
                list(APPEND paths "")
                continue()
            endif()
            get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${dir}")
            list(APPEND paths "${path}")
            if(path IN_LIST fixtures)
                list(APPEND found "${path}")
            endif()
        endforeach()
        if(NOT found)
            continue()
        endif()
        set(headers "")
        foreach(path IN LISTS found)
            string(REGEX REPLACE "\\.cpp$" ".h" header "${path}")
            list(APPEND headers "${header}")
        endforeach()
        set(kept "")
        foreach(src path IN ZIP_LISTS sources paths)
            if(NOT path IN_LIST found AND NOT path IN_LIST headers)
                list(APPEND kept "${src}")
            endif()
        endforeach()
        set_property(TARGET ${target} PROPERTY SOURCES ${kept})
        get_target_property(target_defs ${target} COMPILE_DEFINITIONS)
        if(NOT target_defs)
            set(target_defs "")
        endif()
        set(libraries "")
        foreach(path IN LISTS fixtures)
            if(NOT path IN_LIST found)
                continue()
            endif()
            get_property(words GLOBAL PROPERTY "NOMI_TEST_FIXTURE_WORDS_${path}")
            set(defs "")
            foreach(def IN LISTS target_defs)
                string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" name "${def}")
                if(name AND name IN_LIST words)
                    list(APPEND defs "${def}")
                endif()
            endforeach()
            list(SORT defs)
            _nomi_fixture_library("${path}" "${defs}" library)
            list(APPEND libraries ${library})
        endforeach()
        target_link_libraries(${target} PRIVATE ${libraries})
    endforeach()
endfunction()
