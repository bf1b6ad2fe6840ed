# Geometry tools of the scene library: plane cut (and the layout's search).
# The solids come from the tests' support libraries, so this needs the tests.
if(TARGET graph AND TARGET mesh_testsupport)
  bv_add_bench(tools_bench tools_bench.cpp LIBS graph mesh_testsupport)
  # Same generated solids as the tests.
  target_sources(tools_bench PRIVATE ${PROJECT_SOURCE_DIR}/graph/tests/support/ToolFixtures.cpp)
  target_include_directories(tools_bench PRIVATE ${PROJECT_SOURCE_DIR}/graph/tests)
endif()
