# The host model evaluates the mixing in single precision term by term, as
# the library's kernels do (they are built with contraction off).
target_compile_options(zorv_test_${name} PRIVATE -ffp-contract=off)
