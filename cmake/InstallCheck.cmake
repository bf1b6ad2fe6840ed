# ctest script: the installed program folder slices.
#   cmake -DBUILD_DIR=<build> -DPROGRAM_DIR=<folder below the prefix>
#         -DCHECK=<program-as-built road test> -P InstallCheck.cmake
# Installs the build into a temporary prefix, puts the road test into the
# installed program folder (the program finds its files beside its own
# executable) and runs it there: a fresh home, the built-in packages, a
# material from the menu bar, supports and a slice with the installed engine.
foreach(v BUILD_DIR PROGRAM_DIR CHECK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "InstallCheck.cmake needs -D${v}=...")
  endif()
endforeach()

string(RANDOM LENGTH 8 _tag)
set(_prefix "${BUILD_DIR}/tests/install-check-${_tag}")
file(REMOVE_RECURSE "${_prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${_prefix}"
  RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  file(REMOVE_RECURSE "${_prefix}")
  message(FATAL_ERROR "cmake --install failed: ${_rc}")
endif()

set(_folder "${_prefix}/${PROGRAM_DIR}")
set(_missing)
foreach(f Solvandrel engine/bvslicer-dlp engine/bvthreemf-reader engine/default-dlp.cfg profile.dat zurovavazid.so
          data/language_en_US.qm resource/model/drawingpin.stl)
  if(NOT EXISTS "${_folder}/${f}")
    list(APPEND _missing "${_folder}/${f}")
  endif()
endforeach()
if(NOT EXISTS "${_prefix}/bin/Solvandrel")
  list(APPEND _missing "${_prefix}/bin/Solvandrel")
endif()
if(_missing)
  file(REMOVE_RECURSE "${_prefix}")
  message(FATAL_ERROR "the installed program folder lacks: ${_missing}")
endif()

get_filename_component(_name "${CHECK}" NAME)
file(COPY "${CHECK}" DESTINATION "${_folder}")
execute_process(COMMAND "${_folder}/${_name}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
file(REMOVE_RECURSE "${_prefix}")
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the road test in the installed program folder failed (${_rc}):\n${_out}")
endif()
message(STATUS "the installed program folder slices")
