# Build-time shortcuts: precompiled Qt and GoogleTest headers, libraries and test programs built
# as unity sources, AUTOMOC only where there is something to moc, and lld where the toolchain has
# it. None changes what a program does, which code a test runs or which tests it holds; the test
# programs' own sources (not the code they test) are compiled with -Og rather than -O2, which
# makes them about a quarter cheaper to compile. With KKM_FAST_BUILD OFF every source is compiled
# on its own, as before.
#
# A unity source puts up to KKM_UNITY_BATCH_SIZE sources into one compilation, so their file-local
# names meet. Two with the same name and signature do not compile; what a compiler cannot catch
# is a second overload of a file-local function, or a using-directive at namespace scope reaching
# the sources after it. So file-local helpers get names of their own, and a using-directive at
# namespace scope brings in nothing the following sources name unqualified. Which sources meet
# depends on the batch size and on where a target's list splits; CI builds with
# KKM_UNITY_BATCH_SIZE=0 (a whole target in one unity source), where every pair meets, so that
# a clash fails there whatever batch size a developer builds with.
#
# One precompiled header serves each kind of target (REUSE_FROM a small donor object library):
#   kkm_pch_qtcore     libraries and programs that use Qt Core only
#   kkm_pch_qtwidgets  libraries and programs that use Qt Widgets
#   kkm_pch_gtest      GoogleTest programs
#   kkm_pch_qtest      Qt Test programs
# GCC takes a precompiled header only where the Qt module macros (QT_CORE_LIB, ...) and the code
# generation flags match its donor's, so a kind is chosen from the Qt modules a target links;
# where none fits the target simply parses its headers.
option(KKM_FAST_BUILD "Precompiled headers, unity sources, AUTOMOC where needed, lld" ON)
set(KKM_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity source (KKM_FAST_BUILD)")
mark_as_advanced(KKM_UNITY_BATCH_SIZE)

set(_kkm_pch_std <algorithm> <array> <cstdint> <functional> <memory> <string> <utility> <vector>)
set(_kkm_pch_core <QByteArray> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString>
                  <QStringList> <QTimer>)
set(_kkm_pch_widgets <QApplication> <QDialog> <QFrame> <QHBoxLayout> <QLabel> <QPushButton>
                     <QSpinBox> <QToolBar> <QToolButton> <QVBoxLayout> <QWidget>)

# The donors: an empty source compiled with the kind's usage requirements and its header list.
function(_kkm_pch_donor name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS;OPTIONS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/kkm_pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Carries the precompiled header of its kind of target.\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# The test programs' own sources: cheap to optimise and to describe for the debugger.
set(_kkm_test_options -Og)

if(KKM_FAST_BUILD)
  _kkm_pch_donor(kkm_pch_qtcore LIBS Qt6::Core HEADERS ${_kkm_pch_std} ${_kkm_pch_core})
  _kkm_pch_donor(kkm_pch_qtwidgets LIBS Qt6::Widgets
    HEADERS ${_kkm_pch_std} ${_kkm_pch_core} ${_kkm_pch_widgets})
  _kkm_pch_donor(kkm_pch_gtest LIBS GTest::gtest Qt6::Core OPTIONS ${_kkm_test_options}
    HEADERS <gtest/gtest.h> ${_kkm_pch_std} ${_kkm_pch_core})
  _kkm_pch_donor(kkm_pch_qtest LIBS Qt6::Widgets OPTIONS ${_kkm_test_options}
    HEADERS ${_kkm_pch_std} ${_kkm_pch_core} ${_kkm_pch_widgets})
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KKM_HAVE_LLD)
  if(KKM_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The imported targets a target's compilation sees: its own link libraries and, from there on,
# what each passes on to its users.
function(_kkm_usage_closure target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  set(imported "")
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(is_imported ${item} IMPORTED)
    if(is_imported)
      list(APPEND imported ${item})
    endif()
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out} ${imported} PARENT_SCOPE)
endfunction()

# Whether one of the files that exist declares a meta-object.
function(_kkm_declares_meta_object out)
  foreach(file ${ARGN})
    if(EXISTS ${file})
      file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      if(hits)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# What AUTOMOC would find in a target: a listed source, a listed header or a header beside a
# listed source that declares a meta-object. `headers` is TRUE when one of the headers does
# (its moc goes into mocs_compilation.cpp), `any` when any of them does.
function(_kkm_moc_content target headers_out any_out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(headers "")
  set(units "")
  foreach(source ${sources})
    if(source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    if(path MATCHES "\\.(h|hpp)$")
      list(APPEND headers ${path})
    else()
      list(APPEND units ${path})
      cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
      list(APPEND headers ${header})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  _kkm_declares_meta_object(in_headers ${headers})
  set(anywhere ${in_headers})
  if(NOT anywhere)
    _kkm_declares_meta_object(anywhere ${units})
  endif()
  set(${headers_out} ${in_headers} PARENT_SCOPE)
  set(${any_out} ${anywhere} PARENT_SCOPE)
endfunction()

# AUTOMOC is left on only where it finds something: elsewhere its scan and the empty
# mocs_compilation.cpp cost a second or two a target for nothing. Where only a source declares a
# meta-object, mocs_compilation.cpp stays empty and is left without the precompiled header, which
# would cost more to load than the file takes to compile.
function(_kkm_trim_automoc target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  _kkm_moc_content(${target} in_headers anywhere)
  if(NOT anywhere)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  elseif(NOT in_headers)
    get_target_property(bin ${target} BINARY_DIR)
    set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# A test program: its sources compiled as unity sources, with the precompiled header of its kind.
# Called by kkm_gtest/kkm_qtest with GTEST or QTEST.
function(kkm_fast_build_test target kind)
  if(NOT KKM_FAST_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${KKM_UNITY_BATCH_SIZE})
  # A fixture in an unnamed namespace under a TEST_F is fine in its own source, but GCC flags
  # it once that source is included into the unity source.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage ${_kkm_test_options})
  set_property(GLOBAL APPEND PROPERTY KKM_FAST_BUILD_TESTS ${target})
  set_property(TARGET ${target} PROPERTY KKM_TEST_KIND ${kind})
endfunction()

function(_kkm_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kkm_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists.txt, when every target exists.
function(kkm_fast_build_apply)
  if(NOT KKM_FAST_BUILD)
    return()
  endif()
  _kkm_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^kkm_pch_")
      continue()
    endif()
    get_target_property(kind ${target} KKM_TEST_KIND)
    if(NOT kind AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE ${KKM_UNITY_BATCH_SIZE})
    endif()
    _kkm_usage_closure(${target} seen)
    if(kind STREQUAL "GTEST")
      set(donor kkm_pch_gtest)
      set(needs Qt6::Core GTest::gtest)
    elseif(kind STREQUAL "QTEST")
      # Qt Test defines the test's own folder on the command line, so its donor leaves Qt Test
      # out: the folder appears nowhere in the precompiled headers.
      set(donor kkm_pch_qtest)
      set(needs Qt6::Widgets)
    elseif(Qt6::Widgets IN_LIST seen)
      set(donor kkm_pch_qtwidgets)
      set(needs Qt6::Widgets)
    else()
      set(donor kkm_pch_qtcore)
      set(needs Qt6::Core)
    endif()
    set(fits TRUE)
    foreach(need ${needs})
      if(NOT need IN_LIST seen)
        set(fits FALSE)
      endif()
    endforeach()
    if(fits)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
    _kkm_trim_automoc(${target})
  endforeach()
endfunction()
