# The mesh core's topology step by step on crowded meshes.
bv_add_bench(topology_bench topology_bench.cpp LIBS bvmesh)
