# 3MF loading through the scene library's adapter against lib3mf alone
# reading the same 1M-triangle package.
if(TARGET graph)
  pkg_check_modules(PROJ_LIB3MF lib3MF)
  find_library(PROJ_LIB3MF_LIBRARY NAMES 3MF)
  if(PROJ_LIB3MF_FOUND AND PROJ_LIB3MF_LIBRARY)
    bv_add_bench(three_mf_bench three_mf_bench.cpp LIBS graph ${PROJ_LIB3MF_LIBRARY} ZLIB::ZLIB)
    target_include_directories(three_mf_bench PRIVATE ${PROJ_LIB3MF_INCLUDE_DIRS})
  endif()
endif()
