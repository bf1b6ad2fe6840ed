# The orientation every support run starts with: a sound mesh (nothing to
# turn, the common case) and an inside-out one (turned and copied).
bv_add_bench(shellsides_bench shellsides_bench.cpp LIBS support bvmesh)
