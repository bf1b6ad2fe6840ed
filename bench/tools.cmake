# Geometry tools of the scene library: plane cut (and the layout's search).
# The solids come from the tests' support libraries, so this needs the tests.
if(TARGET graph AND TARGET mesh_testsupport)
  bv_add_bench(tools_bench tools_bench.cpp LIBS graph mesh_testsupport)
  # Same generated solids as the tests.
  target_sources(tools_bench PRIVATE ${PROJECT_SOURCE_DIR}/graph/tests/support/ToolFixtures.cpp)
  target_include_directories(tools_bench PRIVATE ${PROJECT_SOURCE_DIR}/graph/tests)
endif()

# Plane cuts of real models checked by property (a tool, not a benchmark).
if(TARGET graph AND TARGET mesh_testsupport)
  add_executable(cut_check ${CMAKE_CURRENT_SOURCE_DIR}/cut_check.cpp ${PROJECT_SOURCE_DIR}/graph/tests/support/ToolFixtures.cpp
    ${PROJECT_SOURCE_DIR}/graph/tests/support/CutSections.cpp)
  target_link_libraries(cut_check PRIVATE graph mesh_testsupport)
  target_include_directories(cut_check PRIVATE ${PROJECT_SOURCE_DIR}/graph/tests)
  set_target_properties(cut_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# The plane cut where many faces meet at one vertex or edge, one shape and
# size per run (a tool run by a script, not a google benchmark).
if(TARGET graph AND TARGET mesh_testsupport)
  add_executable(cut_bench ${CMAKE_CURRENT_SOURCE_DIR}/cut_bench.cpp ${PROJECT_SOURCE_DIR}/graph/tests/support/CrowdedSolids.cpp)
  target_link_libraries(cut_bench PRIVATE graph)
  target_include_directories(cut_bench PRIVATE ${PROJECT_SOURCE_DIR}/graph/tests)
  set_target_properties(cut_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
