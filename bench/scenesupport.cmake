# Projection rafts: the off-screen top view of a large model against the
# image steps (mask, growth, tracing, solid) that follow it, in one run.
if(TARGET graph)
  bv_add_bench(scenesupport_bench scenesupport_bench.cpp LIBS graph Qt5::Gui)
endif()
