# Fourier transforms: the CPU backend's stand-in for cuFFT is Debian's
# KissFFT in single precision (libkissfft-dev); the CUDA backend links cuFFT
# in ZorvCuda.cmake.
if(ZORV_BACKEND STREQUAL "cpu")
  find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED float)
  target_link_libraries(zorv_180 PRIVATE kissfft::kissfft-float)
endif()
