# Loading meshes through the model manager: ordinary ones and ones whose
# edges are shared by thousands of triangles.
if(TARGET graph)
  bv_add_bench(mesh_load_bench mesh_load_bench.cpp LIBS graph)
endif()
