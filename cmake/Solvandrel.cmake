# Shared build helpers.

# bv_add_library(<name> <src-dir>... [PUBLIC_INCLUDE <dir>...] [LIBS <lib>...])
# A static library of every .cpp below the given source folders.
function(bv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCE_DIRS;PUBLIC_INCLUDE;PRIVATE_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  set(srcs)
  foreach(d ${ARG_SOURCE_DIRS})
    # Headers are listed too, so Qt's meta-object compiler sees every Q_OBJECT
    # class in the desktop program's libraries.
    file(GLOB_RECURSE s CONFIGURE_DEPENDS RELATIVE ${d} ${d}/*.cpp ${d}/*.c ${d}/*.h)
    # Tests and build tools beside a library's sources are not part of it;
    # only folders below the source folder count (a library may itself live
    # in a folder named tools).
    list(FILTER s EXCLUDE REGEX "(^|/)(tests|tools)/")
    foreach(f ${s})
      list(APPEND srcs ${d}/${f})
    endforeach()
  endforeach()
  set(has_cpp FALSE)
  foreach(f ${srcs})
    if(f MATCHES "\\.(cpp|c)$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    # A library whose sources have not been written yet still configures.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "")
    list(APPEND srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE} PRIVATE ${ARG_PRIVATE_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# bv_add_tests(<prefix> <test-dir> LIBS <lib>... [DEFINITIONS <def>...] [INCLUDE <dir>...]
#              [ENVIRONMENT <k=v>...] [TIMEOUT <s>] [SERIAL])
# One GoogleTest program per <test-dir>/*_test.cpp, registered with CTest.
# Helper sources shared by a folder's tests live in <test-dir>/support/*.cpp.
# Tests run on Qt's offscreen platform unless ENVIRONMENT says otherwise; tests
# that need an OpenGL context pass QT_QPA_PLATFORM=xcb and run under the X
# server that test.sh starts (Xvfb with Mesa).
function(bv_add_tests prefix dir)
  if(NOT SOLVANDREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "LIBS;DEFINITIONS;INCLUDE;ENVIRONMENT" ${ARGN})
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  # SERIAL: tests that drive real windows with the mouse run alone, so no
  # other test's window takes the focus or covers theirs on the shared X server.
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen")
  if(ARG_ENVIRONMENT)
    set(env ${ARG_ENVIRONMENT})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  set(support_lib "")
  if(support)
    add_library(${prefix}_testsupport STATIC ${support})
    target_link_libraries(${prefix}_testsupport PUBLIC ${ARG_LIBS} GTest::gtest)
    target_include_directories(${prefix}_testsupport PUBLIC ${dir} ${ARG_INCLUDE})
    set(support_lib ${prefix}_testsupport)
  endif()
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(target ${prefix}_${n})
    add_executable(${target} ${t})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${target} PRIVATE ${dir} ${ARG_INCLUDE} ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_libraries(${target} PRIVATE ${support_lib} ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS}
      TEST_DATA_DIR="${dir}/data" TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      BV_FUZZ_REGRESSIONS_DIR="${PROJECT_SOURCE_DIR}/fuzz/regressions")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT ${timeout} RUN_SERIAL ${serial} LABELS ${prefix} ENVIRONMENT "${env}")
  endforeach()
endfunction()
