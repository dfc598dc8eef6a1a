# The host model of the flow iteration must round like the kernels: no
# contraction of multiply-adds.
target_compile_options(zorv_test_${name} PRIVATE -ffp-contract=off -fno-fast-math)
