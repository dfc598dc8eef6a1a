# CUDA backend: the same kernel sources compiled by nvcc.
if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
  set(CMAKE_CUDA_ARCHITECTURES "75;80;86;87;89;90" CACHE STRING "Compute capabilities to build machine code for")
endif()
enable_language(CUDA)
find_package(CUDAToolkit REQUIRED)
set(CMAKE_CUDA_STANDARD 17)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)
# Real machine code per architecture, no intermediate code.
set(_zorv_archs "")
foreach(a ${CMAKE_CUDA_ARCHITECTURES})
  string(REGEX REPLACE "-(real|virtual)$" "" a "${a}")
  list(APPEND _zorv_archs "${a}-real")
endforeach()
set_property(TARGET zorv_180 PROPERTY CUDA_ARCHITECTURES ${_zorv_archs})
set_property(TARGET zorv_180 PROPERTY CUDA_SEPARABLE_COMPILATION OFF)
target_compile_options(zorv_180 PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -ffp-contract=off>
  $<$<COMPILE_LANGUAGE:CUDA>:-ftz=true --fmad=false -Xcompiler=-fPIC --expt-relaxed-constexpr>)
target_compile_definitions(zorv_180 PUBLIC ZORV_BACKEND_CUDA)
target_include_directories(zorv_180 PRIVATE ${CUDAToolkit_INCLUDE_DIRS})
target_link_libraries(zorv_180 PRIVATE CUDA::cudart CUDA::cufft CUDA::curand CUDA::cublas)
