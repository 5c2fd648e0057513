# Unity builds: the sources of a target are compiled in batches, each batch one
# translation unit, so the headers that every source includes (the standard
# library's, the runtime's, GoogleTest's) are parsed once per batch rather than
# once per source. This roughly halves the CPU time of a clean build; an
# incremental build recompiles the batch of the changed source.
#
# Names in anonymous namespaces and `static` names are shared by the sources
# of a batch: two sources that define the same one cannot share a batch. Such
# a source is listed in ZUV_UNITY_APART below and is compiled on its own.
option(ZUV_UNITY "Compile each target's sources in batches (unity build)" ON)
set(ZUV_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

# Sources that define a file-local name another source defines too (the
# natives' sources each have their own small helpers of the same names); and
# the hash function, whose body, seen beside its callers, draws a false
# warning of an uninitialised buffer from GCC.
set(ZUV_UNITY_APART
  evaluator/natives_*.cpp
  evaluator/compiled_build.cpp
  evaluator/compiled_run.cpp
  evaluator/rt_support.cpp
  lexer/serialize/encoder.cpp
  runtime/datatypes/float_format.cpp
  runtime/datatypes/object_path.cpp
  runtime/murmur.cpp
  services/image_geometry.cpp
  tests/unit/actions_test.cpp
  tests/unit/block_edit_test.cpp
  tests/unit/block_test.cpp
  tests/unit/context_test.cpp
  tests/unit/control_test.cpp
  tests/unit/deflate_test.cpp
  tests/unit/float_test.cpp
  tests/unit/function_test.cpp
  tests/unit/integer_test.cpp
  tests/unit/interpreter_test.cpp
  tests/unit/limits_test.cpp
  tests/unit/money_test.cpp
  tests/unit/native_test.cpp
  tests/unit/natives_compare_test.cpp
  tests/unit/natives_eval_test.cpp
  tests/unit/natives_system_test.cpp
  tests/unit/ownership_test.cpp
  tests/unit/path_test.cpp
  tests/unit/percent_test.cpp
  tests/unit/rt_support_test.cpp
  tests/unit/series_test.cpp
  tests/unit/simple_types_test.cpp
  tests/unit/slots_test.cpp
  tests/unit/stats_test.cpp
  tests/unit/string_edit_test.cpp
  tests/unit/time_test.cpp
  tests/unit/tuple_test.cpp
  tests/unit/typeset_test.cpp)

# zuv_unity(target [RELATIVE] [ROOT folder]): batches the target's sources
# when ZUV_UNITY is on. The batches are files of our own under the target's
# build folder, one `#include` per source; a source compiled apart gets a file
# of one include.
# The generated sources (byte arrays of the boot texts and image) stay as they
# are, and so does a source with compile options of its own (which the
# wrapper takes over).
#
# ROOT is the top of the source tree (the top project's by default).
# RELATIVE names each source by its path below the source tree, found through
# `-iquote` by the relative path from where the compiler runs: the objects are
# then the same whichever folder the checkout lies in. GCC keys the profile
# counts of a file-local function by its source's path (tools/profile.cmake),
# so the release build's profile matches only objects compiled so. The test
# programs keep absolute paths: some find their fixtures from __FILE__.
function(zuv_unity target)
  cmake_parse_arguments(PARSE_ARGV 1 unity "RELATIVE" "ROOT" "")
  set(tree ${CMAKE_SOURCE_DIR})
  if(unity_ROOT)
    set(tree ${unity_ROOT})
  endif()
  if(unity_RELATIVE)
    # The Makefile generators compile in the target's build folder, Ninja in
    # the top one. The tree must not be among the target's own include
    # folders by its absolute path too: GCC drops a quote folder that is also
    # an include folder, and would name the sources by the absolute one.
    if(CMAKE_GENERATOR MATCHES "Ninja")
      file(RELATIVE_PATH from_build ${CMAKE_BINARY_DIR} ${tree})
    else()
      file(RELATIVE_PATH from_build ${CMAKE_CURRENT_BINARY_DIR} ${tree})
    endif()
    target_compile_options(${target} PRIVATE -iquote ${from_build})
  endif()
  if(NOT ZUV_UNITY)
    return()
  endif()
  # GCC warns of a class of an anonymous namespace used as a base in a file
  # other than the one compiled (meant for headers); in a batch every source
  # but the batch's own file is such a file.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(apart_sources)
  foreach(pattern ${ZUV_UNITY_APART})
    file(GLOB apart ${tree}/${pattern})
    list(APPEND apart_sources ${apart})
  endforeach()

  set(folder ${CMAKE_CURRENT_BINARY_DIR}/unity)
  get_target_property(sources ${target} SOURCES)
  set(compiled)
  set(batch)
  set(batch_number 0)
  # Writes one file of includes (only when its text changes, so that a new
  # configure rebuilds nothing) and appends it to `compiled`.
  macro(zuv_unity_write name includes)
    set(text "/* Sources of ${target} compiled as one unit (tools/unity.cmake). */\n")
    foreach(included ${includes})
      if(unity_RELATIVE)
        file(RELATIVE_PATH included ${tree} ${included})
      endif()
      string(APPEND text "#include \"${included}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${folder}/${name} CONTENT "${text}" @ONLY)
    list(APPEND compiled ${folder}/${name})
  endmacro()
  foreach(source ${sources})
    get_filename_component(source ${source} ABSOLUTE)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    if(source MATCHES "/generated/")
      list(APPEND compiled ${source})
    elseif(source IN_LIST apart_sources OR options)
      file(RELATIVE_PATH name ${tree} ${source})
      string(REPLACE "/" "_" name ${name})
      zuv_unity_write(${name} ${source})
      if(options)
        set_source_files_properties(${folder}/${name} PROPERTIES COMPILE_OPTIONS "${options}")
      endif()
    else()
      list(APPEND batch ${source})
      list(LENGTH batch batch_size)
      if(batch_size EQUAL ZUV_UNITY_BATCH)
        zuv_unity_write(${target}_${batch_number}.cpp "${batch}")
        math(EXPR batch_number "${batch_number} + 1")
        set(batch)
      endif()
    endif()
  endforeach()
  if(batch)
    zuv_unity_write(${target}_${batch_number}.cpp "${batch}")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${compiled})
endfunction()
