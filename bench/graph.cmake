# Scene model: ray and rectangle picks, the collision check and preview
# tessellation.
if(TARGET graph)
  bv_add_bench(graph_bench graph_bench.cpp LIBS graph)
endif()
