# The desktop program as the user feels its speed on a 1,000,000-triangle
# mesh: load to the first frame, frames while orbiting, support generation
# and slicing through the panels, and frames while a task runs. Needs the X
# server (xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX").
# It shares the road tests' fixture, so it needs the tests' support library.
if(TARGET appmain AND TARGET appslice AND TARGET appedit AND TARGET comfake AND TARGET apptoolkit_testsupport AND TARGET appmain_testsupport)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  bv_add_bench(road_bench road_bench.cpp LIBS appmain appmain_testsupport appslice appedit comfake apptoolkit_testsupport bvmesh Qt5::Test)
  target_sources(road_bench PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support/RoadFixture.cpp)
  target_include_directories(road_bench PRIVATE ${PROJECT_SOURCE_DIR}/app/tests/support)
  target_compile_definitions(road_bench PRIVATE
    ROAD_SHOT_DIR="${CMAKE_BINARY_DIR}/bench/road-shots")
  # Runs from the program folder the build makes, as the road tests do.
  set_target_properties(road_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_dependencies(road_bench Solvandrel)
endif()
