# Saving a large mesh through the one file writer.
bv_add_bench(mesh_save_bench mesh_save_bench.cpp LIBS bvmesh)
