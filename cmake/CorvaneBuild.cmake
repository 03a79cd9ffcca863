# SPDX-License-Identifier: GPL-3.0-or-later
#
# What keeps the build fast, and the checks that keep the layers apart. Included once from the root
# CMakeLists.txt before any target is made; nothing here names a target of the tree, so a new folder
# gets all of it by being added:
#
# - the compiler cache (ccache) when it is installed, and lld as the linker when it is (a quarter
#   of ld.bfd's time for a test program);
# - precompiled Qt headers: most of a compile here is parsing Qt's headers, so every target that
#   compiles against Qt is given one precompiled header of its kind (Qt Widgets or Qt Core; the
#   tests' own, with their flags), built once and reused by all targets of that kind (see
#   corvane_finish_targets());
# - corvane_unity_group(): files that share most of what they include compiled as one; every other
#   library compiles its files in batches of 8 (corvane_finish_targets()), and each test program
#   its files as one (tests/CMakeLists.txt);
# - a class's meta-object is compiled with its own source file (`#include "moc_Name.cpp"` at the
#   end of Name.cpp), so AUTOMOC's per-target mocs_compilation.cpp is left empty and compiles
#   without the precompiled header, whose loading costs more than a second a file;
# - corvane_require_no_widgets(): stops the configuration when a target links Qt Gui or Widgets,
#   directly or through the libraries it links.
#
# A precompiled header and a unity file can both hide a missing #include, and a unity file can
# hide that a file uses a name only an earlier file of its group declares; a build with
# -DCORVANE_PCH=OFF -DCORVANE_UNITY=OFF compiles every file on its own, with nothing but what it
# includes (the sanitizer build of scripts/build.sh compiles without unity files).

option(CORVANE_CCACHE "Compile through ccache when it is installed" ON)
option(CORVANE_PCH "Precompile the Qt headers; OFF checks that every file includes what it uses" ON)
option(CORVANE_UNITY "Compile libraries in batches, test programs and corvane_unity_group() groups as one file each" ON)

if(CORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CORVANE_CCACHE_PROGRAM ccache)
  if(CORVANE_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CORVANE_CCACHE_PROGRAM})
  endif()
endif()
option(CORVANE_LLD "Link with lld when it is installed" ON)
if(CORVANE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld CORVANE_HAS_LLD)
  if(CORVANE_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ccache takes a compile that uses a precompiled header only when it may take the header's macros
# and time macros as they are. The setting travels with the launcher, so that a launcher given on
# the command line (-DCMAKE_CXX_COMPILER_LAUNCHER=ccache) gets it too.
if(CORVANE_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|[;/])ccache$")
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# The tests' own code (tests/: the test programs, their fixtures, the window harness) checks
# behaviour, not speed, and most of its compile is spent optimising and describing QTest's
# templates: it compiles without optimisation and with line tables only, which halves its
# compile. What the tests exercise, the console's libraries, keeps the build type's flags, and
# so do the benchmarks' own files. The test kinds of precompiled header are built with these
# options too (GCC takes a precompiled header only under the options it was made with).
set(CORVANE_TEST_COMPILE_OPTIONS -O0 -g1 CACHE STRING "Compile options of the tests' own code")

# The headers of each kind of precompiled header: those that most of the kind's files include
# (counted over the tree), not every header of the modules.
set(CORVANE_PCH_QT_CORE
  <QByteArray> <QDir> <QElapsedTimer> <QFile> <QList> <QObject> <QRegularExpression> <QString>
  <QStringList> <QTimer>
  <algorithm> <cstdint> <functional> <memory> <optional> <string> <utility> <vector>)
set(CORVANE_PCH_QT_TEST <QSignalSpy> <QTemporaryDir> <QTest>)
set(CORVANE_PCH_QT_WIDGETS
  <QAbstractButton> <QAccessible> <QApplication> <QColor> <QComboBox> <QFont> <QFontMetrics>
  <QIcon> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPlainTextEdit>
  <QPointer> <QProgressDialog> <QRadioButton> <QScrollBar> <QTextEdit> <QWidget>)

# Each kind: how a target of it is told apart (see corvane_pch_kind()), the host target that
# builds its header (compiled with the same flags as the kind's targets, which a precompiled
# header must be), and what the host links.
#   widgets       the console's libraries and programs and the benchmarks, against Qt Widgets
#   core          the same against Qt Core and not Qt Widgets (the serial layer, the traffic
#                 path, the simulator)
#   widgets_test  the tests and their fixtures (tests/, with CORVANE_TEST_COMPILE_OPTIONS),
#                 against Qt Widgets and Qt Test
#   core_test     the same against Qt Test and no Qt Gui
# Every target compiles position-independent code (Qt asks for it), so a library's header serves
# a program too.
function(corvane_make_pch_host kind)
  set(host corvane_pch_${kind})
  if(TARGET ${host})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/corvane_pch/${kind}.cpp)
  if(kind STREQUAL "widgets" OR kind STREQUAL "core")
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header of the ${kind} kind.\n")
    add_library(${host} OBJECT EXCLUDE_FROM_ALL ${source})
    if(kind STREQUAL "widgets")
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
      target_precompile_headers(${host} PRIVATE ${CORVANE_PCH_QT_CORE} ${CORVANE_PCH_QT_WIDGETS})
    else()
      target_link_libraries(${host} PRIVATE Qt6::Core)
      target_precompile_headers(${host} PRIVATE ${CORVANE_PCH_QT_CORE})
    endif()
  else()
    file(CONFIGURE OUTPUT ${source}
         CONTENT "// Builds the precompiled header of the ${kind} kind.\nint main() { return 0; }\n")
    add_executable(${host} EXCLUDE_FROM_ALL ${source})
    target_compile_options(${host} PRIVATE ${CORVANE_TEST_COMPILE_OPTIONS})
    if(kind STREQUAL "widgets_test")
      target_link_libraries(${host} PRIVATE Qt6::Widgets Qt6::Network Qt6::Test)
      target_precompile_headers(${host} PRIVATE ${CORVANE_PCH_QT_CORE} ${CORVANE_PCH_QT_WIDGETS}
                                                ${CORVANE_PCH_QT_TEST})
    else()
      target_link_libraries(${host} PRIVATE Qt6::Core Qt6::Network Qt6::Test)
      target_precompile_headers(${host} PRIVATE ${CORVANE_PCH_QT_CORE} ${CORVANE_PCH_QT_TEST})
    endif()
  endif()
  set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# The targets that `target` links, itself first. COMPILE follows what gives usage requirements
# (include paths, definitions); LINK follows what ends up linked as well (a static library's
# private links).
function(corvane_linked_targets target mode out_var)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    if(t STREQUAL target)
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    foreach(item IN LISTS links)
      if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
        if(mode STREQUAL "LINK")
          list(APPEND todo ${CMAKE_MATCH_1})
        endif()
      elseif(NOT item MATCHES "^\\$<" AND item)
        list(APPEND todo ${item})
      endif()
    endforeach()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

# The kind of precompiled header `target` can use, or "" for none.
function(corvane_pch_kind target out_var)
  set(kind "")
  get_target_property(type ${target} TYPE)
  get_target_property(opted_out ${target} CORVANE_NO_PCH)
  get_target_property(imported ${target} IMPORTED)
  if(NOT opted_out AND NOT imported AND type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$"
     AND NOT target MATCHES "^corvane_pch_")
    corvane_linked_targets(${target} COMPILE linked)
    string(REGEX MATCHALL "Qt6::(Core|Gui|Widgets|Test)" qt "${linked}")
    get_target_property(source_dir ${target} SOURCE_DIR)
    string(FIND "${source_dir}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
    if(in_tests EQUAL 0)
      if("Qt6::Widgets" IN_LIST qt AND "Qt6::Test" IN_LIST qt)
        set(kind widgets_test)
      elseif("Qt6::Test" IN_LIST qt AND NOT "Qt6::Gui" IN_LIST qt)
        set(kind core_test)
      endif()
    elseif("Qt6::Widgets" IN_LIST qt)
      set(kind widgets)
    elseif("Qt6::Core" IN_LIST qt)
      set(kind core)
    endif()
  endif()
  set(${out_var} "${kind}" PARENT_SCOPE)
endfunction()

# Compiles the `target`'s source files given after `group` as one file (a unity build, in groups):
# for files that include the same large headers and are changed together, where one compile
# does the work of many and a change to their shared header recompiles one file, not each. The
# files must not define the same file-local name twice (the compiler says so when they do). Call
# it from the folder that lists the files.
function(corvane_unity_group target group)
  if(NOT CORVANE_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_source_files_properties(${ARGN} PROPERTIES UNITY_GROUP ${group})
endfunction()

# Stops the configuration if `target` links Qt Gui or Qt Widgets, directly or through any library
# it links. Checked once every target of the tree exists.
function(corvane_require_no_widgets target)
  set_property(GLOBAL APPEND PROPERTY CORVANE_NO_WIDGETS_TARGETS ${target})
endfunction()

function(corvane_all_targets dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    corvane_all_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Run at the end of the root CMakeLists.txt, when every target exists.
function(corvane_finish_targets)
  get_property(no_widgets GLOBAL PROPERTY CORVANE_NO_WIDGETS_TARGETS)
  foreach(target IN LISTS no_widgets)
    corvane_linked_targets(${target} LINK linked)
    string(REGEX MATCHALL "Qt6?::(Gui|Widgets)" gui "${linked}")
    if(gui)
      list(REMOVE_DUPLICATES gui)
      message(FATAL_ERROR "${target} must not link Qt Gui or Widgets, but links ${gui}: ${linked}")
    endif()
  endforeach()

  corvane_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                                  TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(CORVANE_UNITY AND NOT unity AND type MATCHES "^(STATIC|OBJECT)_LIBRARY$" AND NOT target MATCHES "^corvane_pch_")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
    endif()
  endforeach()

  if(NOT CORVANE_PCH)
    return()
  endif()
  # Qt Test defines each test's build and source folder (for QFINDTESTDATA), and its header uses
  # both; GCC refuses a precompiled header where a macro it uses differs, so tests in different
  # folders could not share one. Every test gets the tree's root instead: QFINDTESTDATA still
  # finds a file beside the test's source, as it also looks beside the file that calls it.
  if(TARGET Qt6::Test)
    get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
    list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    list(APPEND definitions "QT_TESTCASE_BUILDDIR=\"${CMAKE_BINARY_DIR}\""
                            "QT_TESTCASE_SOURCEDIR=\"${CMAKE_SOURCE_DIR}\"")
    set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS ${definitions})
  endif()
  foreach(target IN LISTS targets)
    corvane_pch_kind(${target} kind)
    if(kind)
      corvane_make_pch_host(${kind})
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM corvane_pch_${kind})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvane_finish_targets)
