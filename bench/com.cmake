# Uploads of 64 MiB to the fake printer on loopback, both TCP forms, against
# a plain socket copy of the same file.
bv_add_bench(com_bench com_bench.cpp LIBS com comfake)
