# Helpers shared by every module of the build.
#
# Source lists are globbed so that adding a file to a folder needs no edit
# here; CONFIGURE_DEPENDS re-runs the glob when files come or go.

# tarn_glob_sources(<var> <dir>... [EXCLUDE <regex>...])
function(tarn_glob_sources var)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(result)
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND result ${found})
  endforeach()
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER result EXCLUDE REGEX "${rx}")
  endforeach()
  list(SORT result)
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# tarn_module_resources(<target> [<file.rc>...])
# Compiles the module's resource scripts into its resource section. A module
# without scripts still gets an empty section, so every module can be asked
# for resources the same way. Scripts #include headers relative to
# themselves, the source root or tarn/; the compiler's dependency file
# rebuilds the section when any of them changes.
function(tarn_module_resources target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(inputs)
  foreach(rc IN LISTS ARGN)
    get_filename_component(abs "${rc}" ABSOLUTE)
    list(APPEND inputs "${abs}")
  endforeach()
  # An empty section has nothing to track: a dependency file without
  # dependencies is dropped by CMake's depfile rewriting, and Ninja then
  # rebuilds the section (and relinks the module) at every build.
  set(depfile_args)
  set(depfile_flag)
  if(inputs)
    set(depfile_args DEPFILE "${out}.d")
    set(depfile_flag --depfile "${out}.d")
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND tarnrc -I "${CMAKE_SOURCE_DIR}" -I "${CMAKE_SOURCE_DIR}/tarn" ${depfile_flag} --cpp "${out}" ${inputs}
    DEPENDS tarnrc ${inputs}
    ${depfile_args}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  # Resource scripts name their bitmaps and includes relative to themselves;
  # depend on everything beside them so edits rebuild the section.
  foreach(rc IN LISTS inputs)
    get_filename_component(rcdir "${rc}" DIRECTORY)
    file(GLOB_RECURSE side CONFIGURE_DEPENDS "${rcdir}/*.h" "${rcdir}/*.bmp"
      "${rcdir}/*.png" "${rcdir}/*.cur" "${rcdir}/*.ico" "${rcdir}/*.wav")
    set_property(SOURCE "${out}" APPEND PROPERTY OBJECT_DEPENDS ${side})
  endforeach()
  # Its weak DllMain declaration must come before a module's own DllMain, so
  # the section never shares a unity batch.
  set_source_files_properties("${out}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# tarn_language_module(<target-name> <output-file> <file.rc>...)
# Builds a resource-only language file (".LNG") beside the module it
# translates.
function(tarn_language_module name output)
  set(inputs)
  foreach(rc IN LISTS ARGN)
    get_filename_component(abs "${rc}" ABSOLUTE)
    list(APPEND inputs "${abs}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND tarnrc -I "${CMAKE_SOURCE_DIR}" -I "${CMAKE_SOURCE_DIR}/tarn" --depfile "${output}.d" --bin "${output}" ${inputs}
    DEPENDS tarnrc ${inputs}
    DEPFILE "${output}.d"
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Compiling language module ${output}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()

# tarn_loadable_module(<target> <folder> <suffix> <sources>... [RESOURCES <file.rc>...] [LIBS <lib>...])
# A module loaded at run time by path, with its resources and the platform
# layer.
function(tarn_loadable_module target folder suffix)
  cmake_parse_arguments(ARG "" "" "RESOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${folder}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} tarnplatform)
  # Unique symbols would pin the module in memory, and FreeLibrary must be
  # able to unload it. Only GCC makes them; clang has no such option.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
  tarn_module_resources(${target} ${ARG_RESOURCES})
endfunction()

# tarn_plugin(<target> <folder> <sources>... [RESOURCES <file.rc>...])
# A module loaded at run time from one of the plug-in folders. Plug-in files
# keep the system's names ("*.dll") although they are ELF shared objects.
function(tarn_plugin target folder)
  tarn_loadable_module(${target} "${folder}" ".dll" ${ARGN})
endfunction()

# tarn_test_module(<target> <sources>... [RESOURCES <file.rc>...] [LIBS <lib>...])
# A module that tests load from the build's tests/fixtures folder.
function(tarn_test_module target)
  tarn_loadable_module(${target} "${CMAKE_BINARY_DIR}/tests/fixtures" ".so" ${ARGN})
endfunction()

# tarn_has_threads_suite(<var> <source>...)
# True when one of the sources defines a test of a suite whose name ends in
# "Threads" (the suites CI runs under ThreadSanitizer).
function(tarn_has_threads_suite var)
  foreach(src IN LISTS ARGN)
    file(STRINGS "${src}" hits REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*[A-Za-z0-9_]*Threads[ \t]*,")
    if(hits)
      set(${var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${var} FALSE PARENT_SCOPE)
endfunction()

# tarn_threads_sources(<var> <source>...)
# The sources a threads-only program needs: the files defining a *Threads
# suite and the files defining no test at all (shared helpers).
function(tarn_threads_sources var)
  set(keep)
  foreach(src IN LISTS ARGN)
    tarn_has_threads_suite(threads "${src}")
    file(STRINGS "${src}" any_test REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    if(threads OR NOT any_test)
      list(APPEND keep "${src}")
    endif()
  endforeach()
  set(${var} ${keep} PARENT_SCOPE)
endfunction()

# tarn_test_precompiled_headers(<target>)
# With TARN_TEST_PCH, tests/support/test_pch.h is compiled once, by a
# one-line program of its own, and every test program reuses it: the test
# programs compile with the same flags, so one header serves them all, and
# building one test program does not wait for another.
function(tarn_test_precompiled_headers target)
  if(NOT TARN_TEST_PCH)
    return()
  endif()
  set(owner tarn_test_pch)
  if(NOT TARGET ${owner})
    set(main "${CMAKE_CURRENT_BINARY_DIR}/tarn_test_pch_main.cpp")
    file(GENERATE OUTPUT "${main}" CONTENT "int main() { return 0; }\n")
    add_executable(${owner} EXCLUDE_FROM_ALL "${main}")
    target_link_libraries(${owner} PRIVATE GTest::gtest)
    set_target_properties(${owner} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_precompile_headers(${owner} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/tests/support/test_pch.h>")
    # Without the headers' timestamps in it, the same headers make the same
    # precompiled header, which the compiler cache can then key on.
    target_compile_options(${owner} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    tarn_test_pch_launcher(${owner})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
  tarn_test_pch_launcher(${target})
endfunction()

# tarn_test_pch_launcher(<target>)
# The compiler cache takes a compile that makes or reads a precompiled header
# only with this sloppiness; without it every such compile would miss.
function(tarn_test_pch_launcher target)
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
endfunction()

# tarn_add_test_suite(<name> <dir> LIBS <lib>...)
# One test program per source folder; every *.cpp below <dir> belongs to it.
# With TARN_THREADS_TESTS_ONLY a program without a *Threads suite is left out
# of the default build and of ctest.
function(tarn_add_test_suite name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  # Tests that drive the program on a display (program_*_test.cpp) form a
  # program of their own (tests/CMakeLists.txt), whatever their folder.
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    tarn_glob_sources(srcs "${dir}" EXCLUDE "/program_[^/]*_test\\.cpp$")
  endif()
  if(NOT srcs)
    return()
  endif()
  set(skip FALSE)
  if(TARN_THREADS_TESTS_ONLY)
    tarn_has_threads_suite(threads ${srcs})
    if(NOT threads)
      set(skip TRUE)
    else()
      tarn_threads_sources(srcs ${srcs})
    endif()
  endif()
  if(skip)
    add_executable(${name} EXCLUDE_FROM_ALL ${srcs})
  else()
    add_executable(${name} ${srcs})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tarn_test_support GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  if(skip)
    return()
  endif()
  tarn_test_precompiled_headers(${name})
  # One ctest test per few suites (TARN_SUITES_PER_PROCESS): the cases of
  # those suites share a process, so a case must leave process-wide state as
  # it found it.
  # The program's own tests start tarn50 for every chain of steps, so their
  # process costs nothing beside them; a suite each keeps every suite within
  # the timeout on a slow machine (eight of them took over 900 s under load).
  # A sanitized build skips nearly all of them, and a process a suite would
  # only pay for seventy sanitized starts.
  set(per_process ${TARN_SUITES_PER_PROCESS})
  if(name STREQUAL "tarn_program_tests" AND NOT TARN_SANITIZE)
    set(per_process 1)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TEST_EXE [=[$<TARGET_FILE:${name}>]=])
set(LIST_FILE [=[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]=])
set(WORK_DIR [=[${CMAKE_BINARY_DIR}/tests]=])
set(TEST_ENV [=[TARN_REGISTRY_DIR=${CMAKE_BINARY_DIR}/tests/registry]=])
set(TEST_TIMEOUT 900)
set(SUITES_PER_PROCESS ${per_process})
include([=[${PROJECT_SOURCE_DIR}/cmake/TarnSuiteTests.cmake]=])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tarn_test_compile_options()
# For the folders of tests and benchmarks: no fuzzing coverage (only the
# libraries the fuzz targets drive need it) and, in sanitizer builds, the
# test flags in place of the libraries' optimisation and, when
# TARN_SANITIZE_TEST names them, the tests' own sanitizers.
macro(tarn_test_compile_options)
  get_directory_property(tarn_dir_opts COMPILE_OPTIONS)
  list(REMOVE_ITEM tarn_dir_opts -fsanitize=fuzzer-no-link)
  if(TARN_SANITIZE)
    if(TARN_SANITIZE_TEST AND NOT TARN_SANITIZE_TEST STREQUAL TARN_SANITIZE)
      list(TRANSFORM tarn_dir_opts REPLACE "^-fsanitize=${TARN_SANITIZE}$" "-fsanitize=${TARN_SANITIZE_TEST}")
    endif()
    list(REMOVE_ITEM tarn_dir_opts ${tarn_sanitize_opt})
    separate_arguments(tarn_test_opt UNIX_COMMAND "${TARN_SANITIZE_TEST_OPT}")
    list(APPEND tarn_dir_opts ${tarn_test_opt})
  endif()
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tarn_dir_opts}")
endmacro()
