# Support library benchmarks: the support slicer against the engine's slicing
# of the same torus, and open-chain joining on a mesh with flipped facets.
bv_add_bench(support_bench support_bench.cpp LIBS support bvslicer_core bvmesh)
