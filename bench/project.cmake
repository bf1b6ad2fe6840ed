# Project files: save and open of a large plate against the mesh core's
# binary STL of the same mesh.
if(TARGET graph)
  bv_add_bench(project_bench project_bench.cpp LIBS graph)
endif()
