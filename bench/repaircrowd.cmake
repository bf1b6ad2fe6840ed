# The repair where faces crowd (cones, fan-capped cylinders, pages on one
# edge, parts of long thin faces), 125k to 4M faces.
bv_add_bench(repair_crowd_bench repair_crowd_bench.cpp LIBS bvrepair)
# The meshes are the repair tests' own fixtures.
target_link_libraries(repair_crowd_bench PRIVATE repair_testsupport)
