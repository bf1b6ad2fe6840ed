# The automatic mesh repair against admesh on a generated broken torus, and
# on crowded meshes (a million faces on one edge and the like), step by step.
bv_add_bench(repair_bench repair_bench.cpp LIBS bvrepair)
# The crowded meshes are the repair tests' own fixtures.
target_link_libraries(repair_bench PRIVATE repair_testsupport)
