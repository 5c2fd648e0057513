# Profile-guided optimisation of the release build with GCC.
#
# tools/profile.tar.gz holds the counts of an instrumented build (how often
# each branch went which way, each function was called) taken over the
# benchmark programs and the language tables; tools/make_profile.sh takes
# them anew. The release build lays its code out and inlines by those counts:
# the evaluator's hot paths fall through, its cold ones move aside.
#
# The counts go with the code they were taken from. A function changed since
# keeps none of them and is compiled as without a profile; one never run in
# the training is compiled as without a profile too (not as cold code), and
# every block the training ran at all is optimised for speed, so that code
# the training runs little stays as fast as without a profile.
option(ZUV_PROFILE "Optimise the release build by tools/profile.tar.gz (GCC)" ON)
option(ZUV_PROFILE_GENERATE "Build instrumented, counting into ZUV_PROFILE_DIR (tools/make_profile.sh)" OFF)
set(ZUV_PROFILE_ARCHIVE ${CMAKE_SOURCE_DIR}/tools/profile.tar.gz)

if(ZUV_PROFILE_GENERATE)
  if(NOT ZUV_PROFILE_DIR)
    message(FATAL_ERROR "ZUV_PROFILE_GENERATE needs ZUV_PROFILE_DIR, the folder the counts go to")
  endif()
  # Names of the count files are the objects' paths below the build folder,
  # so that a build in any folder finds them.
  add_compile_options(-fprofile-generate=${ZUV_PROFILE_DIR} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-update=single)
  add_link_options(-fprofile-generate)
elseif(ZUV_PROFILE AND CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND EXISTS ${ZUV_PROFILE_ARCHIVE})
  # Unpacked anew whenever the archive changes (it is a configure dependency),
  # into a folder named by its digest: the compile options change with the
  # counts, so that every object is compiled again by the new ones.
  file(MD5 ${ZUV_PROFILE_ARCHIVE} ZUV_PROFILE_DIGEST)
  set(ZUV_PROFILE_USED ${CMAKE_BINARY_DIR}/profile-${ZUV_PROFILE_DIGEST})
  if(NOT EXISTS ${ZUV_PROFILE_USED})
    file(GLOB ZUV_PROFILES_BEFORE ${CMAKE_BINARY_DIR}/profile-*)
    if(ZUV_PROFILES_BEFORE)
      file(REMOVE_RECURSE ${ZUV_PROFILES_BEFORE})
    endif()
    file(ARCHIVE_EXTRACT INPUT ${ZUV_PROFILE_ARCHIVE} DESTINATION ${ZUV_PROFILE_USED})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZUV_PROFILE_ARCHIVE})
  # The counts were taken in another checkout: the source paths differ (a
  # warning that the locations changed, not an error), and a function whose
  # code changed since is compiled without its counts.
  add_compile_options(-fprofile-use=${ZUV_PROFILE_USED} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -fprofile-partial-training --param=hot-bb-count-ws-permille=1000
                      -Wno-missing-profile -Wno-coverage-mismatch)
endif()
