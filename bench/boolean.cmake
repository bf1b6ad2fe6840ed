# The boolean module against the exact corefinement it is built on, called
# directly on the same operands: the module's own preparation and tidying
# are what the difference measures.
find_package(CGAL 5.5 QUIET)
if(CGAL_FOUND AND TARGET zurovavazid)
  bv_add_bench(boolean_bench boolean_bench.cpp LIBS bvmesh CGAL::CGAL)
  add_dependencies(boolean_bench zurovavazid)
  # The cone and the fan-capped cylinder are the boolean tests' own solids.
  target_sources(boolean_bench PRIVATE ${PROJECT_SOURCE_DIR}/mesh/tests/support/MeshFixtures.cpp)
  target_include_directories(boolean_bench PRIVATE ${PROJECT_SOURCE_DIR}/mesh/tests)
  # The operands' check is timed alone from the module's own source.
  target_sources(boolean_bench PRIVATE ${PROJECT_SOURCE_DIR}/mesh/zurovavazid/src/OperandSurface.cpp)
  target_include_directories(boolean_bench PRIVATE ${PROJECT_SOURCE_DIR}/mesh/zurovavazid/src)
  target_compile_definitions(boolean_bench PRIVATE CGAL_DISABLE_ROUNDING_MATH_CHECK)
  target_compile_definitions(boolean_bench PRIVATE BOOLEAN_MODULE_PATH="$<TARGET_FILE:zurovavazid>")
  target_compile_options(boolean_bench PRIVATE -O2 -Wno-maybe-uninitialized)
endif()
