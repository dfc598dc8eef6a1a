# The corner and tracking suites compare against OpenCV's CPU corner
# detectors; the host models round like the kernels (no contraction).
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
target_include_directories(zorv_test_${name} PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(zorv_test_${name} PRIVATE ${OpenCV_LIBS})
target_compile_options(zorv_test_${name} PRIVATE -ffp-contract=off -fno-fast-math)
