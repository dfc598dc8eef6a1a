# CUDA backend (-DZORV_BACKEND=cuda): the kernel sources (*.cu under cu/ and
# runtime/) are compiled by nvcc, host sources (*.cpp) by the C++ compiler.
# CMakeLists.txt includes this file for the CUDA backend only, so the CPU
# build never looks for the toolkit.
#
#   CMAKE_CUDA_ARCHITECTURES   compute capabilities to build machine code for
#                              (default: those the library targets that the
#                              installed nvcc can still build); a plain number
#                              means real machine code only, no PTX
#   ZORV_BUILD_NODEVICE_CHECK  build tools/nodevice_check (default ON)

# The compute capabilities the library's device code is meant for.
set(ZORV_CUDA_TARGET_ARCHS 50 52 53 60 61 62 70 72 75 80 86 87 89 90)
set(ZORV_CUDA_FALLBACK_ARCHS "75;80;86;87;89;90")

if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
  # Ask the compiler CMake is about to use which machine code it can emit.
  if(DEFINED CMAKE_CUDA_COMPILER)
    set(_zorv_nvcc "${CMAKE_CUDA_COMPILER}")
  elseif(DEFINED ENV{CUDACXX})
    set(_zorv_nvcc "$ENV{CUDACXX}")
  else()
    find_program(_zorv_nvcc nvcc PATHS /usr/local/cuda/bin NO_CACHE)
  endif()
  set(_zorv_archs "")
  if(_zorv_nvcc)
    execute_process(COMMAND "${_zorv_nvcc}" --list-gpu-code
      OUTPUT_VARIABLE _zorv_codes RESULT_VARIABLE _zorv_rc ERROR_QUIET)
    if(_zorv_rc EQUAL 0)
      string(REPLACE "\n" ";" _zorv_codes "${_zorv_codes}")
      foreach(a ${ZORV_CUDA_TARGET_ARCHS})
        if("sm_${a}" IN_LIST _zorv_codes)
          list(APPEND _zorv_archs ${a})
        endif()
      endforeach()
    endif()
  endif()
  if(NOT _zorv_archs)
    set(_zorv_archs "${ZORV_CUDA_FALLBACK_ARCHS}")
  endif()
  set(CMAKE_CUDA_ARCHITECTURES "${_zorv_archs}" CACHE STRING
    "Compute capabilities to build machine code for (e.g. 75;86)")
endif()

enable_language(CUDA)
find_package(CUDAToolkit REQUIRED)
set(CMAKE_CUDA_STANDARD 17)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)
set(CMAKE_CUDA_EXTENSIONS OFF)
message(STATUS "zorv: CUDA backend, nvcc ${CMAKE_CUDA_COMPILER_VERSION}, architectures ${CMAKE_CUDA_ARCHITECTURES}")

# Real machine code per architecture and no intermediate code: 75 becomes
# 75-real.  Explicit -real/-virtual entries and CMake's special values
# (all, all-major, native) are passed on as given.
set(_zorv_target_archs "")
foreach(a ${CMAKE_CUDA_ARCHITECTURES})
  if(a MATCHES "^[0-9]+[a-z]?$")
    list(APPEND _zorv_target_archs "${a}-real")
  else()
    list(APPEND _zorv_target_archs "${a}")
  endif()
endforeach()

set_target_properties(zorv_180 PROPERTIES
  CUDA_ARCHITECTURES "${_zorv_target_archs}"
  CUDA_SEPARABLE_COMPILATION OFF      # one device module per source file
  CUDA_RUNTIME_LIBRARY Shared)        # the same libcudart as cuFFT, cuRAND, cuBLAS

# Device arithmetic: subnormals flushed to zero, divisions and square roots
# correctly rounded, no fused multiply-add (the CPU build compiles with
# -ffp-contract=off), no fast-math.  A kernel body that calls a host-only
# function is an error, not nvcc's default warning.  Host code keeps the CPU
# build's flags.
set(ZORV_CUDA_FLAGS -ftz=true -prec-div=true -prec-sqrt=true --fmad=false --expt-relaxed-constexpr
  -Werror=cross-execution-space-call -Xcompiler=-ffp-contract=off,-fno-fast-math
  -Xcudafe=--display_error_number)
target_compile_options(zorv_180 PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${ZORV_WARNINGS} -ffp-contract=off -fno-fast-math>
  $<$<COMPILE_LANGUAGE:CUDA>:${ZORV_CUDA_FLAGS}>)
target_compile_definitions(zorv_180 PUBLIC ZORV_BACKEND_CUDA)
# Host sources see the toolkit's Thrust and CUB, as nvcc does, so one build
# never mixes two versions of them (the CPU build uses the system's).
foreach(d ${CUDAToolkit_INCLUDE_DIRS})
  if(IS_DIRECTORY "${d}/cccl")
    target_include_directories(zorv_180 SYSTEM PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${d}/cccl>)
    target_include_directories(zorv_internal SYSTEM INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${d}/cccl>)
  endif()
endforeach()
target_link_libraries(zorv_180 PRIVATE CUDA::cudart CUDA::cufft CUDA::curand CUDA::cublas)

# A program that runs the built library where no GPU is present and checks
# that it fails cleanly (.ci/cuda-check runs it).
option(ZORV_BUILD_NODEVICE_CHECK "Build tools/nodevice_check (CUDA backend)" ON)
if(ZORV_BUILD_NODEVICE_CHECK)
  add_executable(zorv_nodevice_check ${PROJECT_SOURCE_DIR}/tools/nodevice_check.cpp
    ${PROJECT_SOURCE_DIR}/tools/nodevice_launch.cu)
  set_target_properties(zorv_nodevice_check PROPERTIES
    CUDA_ARCHITECTURES "${_zorv_target_archs}" CUDA_RUNTIME_LIBRARY Shared)
  target_compile_options(zorv_nodevice_check PRIVATE $<$<COMPILE_LANGUAGE:CUDA>:${ZORV_CUDA_FLAGS}>)
  target_link_libraries(zorv_nodevice_check PRIVATE zorv_internal CUDA::cudart)
  target_compile_options(zorv_nodevice_check PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZORV_WARNINGS}>)
endif()
