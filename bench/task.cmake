# The engine driver: how long a stop request takes to end a running engine
# program, and the driver's own cost per job around a program that exits at once.
if(TARGET apptask)
  bv_add_bench(task_bench task_bench.cpp LIBS apptask)
endif()
