# The automatic mesh repair against admesh on a generated broken torus.
bv_add_bench(repair_bench repair_bench.cpp LIBS bvrepair)
