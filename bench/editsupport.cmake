# One hover step of manual support editing (pick, single pillar, part
# meshes) on a prepared 200k-triangle model, beside the bare pick.
if(TARGET graph)
  bv_add_bench(editsupport_bench editsupport_bench.cpp LIBS graph)
endif()
