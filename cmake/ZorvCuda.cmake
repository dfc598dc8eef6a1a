# CUDA backend (-DZORV_BACKEND=cuda): the kernel sources (*.cu under cu/ and
# runtime/) are compiled by nvcc, host sources (*.cpp) by the C++ compiler.
# CMakeLists.txt includes this file for the CUDA backend only, so the CPU
# build never looks for the toolkit.
#
#   CMAKE_CUDA_ARCHITECTURES   compute capabilities to build machine code for
#                              (default: every one from 7.5 up that the
#                              installed nvcc builds, `nvcc --list-gpu-code`).
#                              Plain numbers get real machine code; the
#                              highest plain number also gets PTX, which the
#                              driver compiles for any later GPU.  Entries
#                              with -real / -virtual and CMake's special
#                              values (all, all-major, native) are passed on
#                              as given.
#   ZORV_BUILD_NODEVICE_CHECK  build tools/nodevice_check (default ON)

# The lowest compute capability the library's device code is meant for, and
# the list used when nvcc cannot be asked (CUDA 12.x and 13.0 build these).
set(ZORV_CUDA_MIN_ARCH 75)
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
      foreach(c ${_zorv_codes})
        # sm_86 yes; the family- and architecture-specific sm_90a, sm_100f no.
        if(c MATCHES "^sm_([0-9]+)$" AND CMAKE_MATCH_1 GREATER_EQUAL ZORV_CUDA_MIN_ARCH)
          list(APPEND _zorv_archs ${CMAKE_MATCH_1})
        endif()
      endforeach()
      list(REMOVE_DUPLICATES _zorv_archs)
      list(SORT _zorv_archs COMPARE NATURAL)
    endif()
  endif()
  if(NOT _zorv_archs)
    set(_zorv_archs "${ZORV_CUDA_FALLBACK_ARCHS}")
  endif()
  set(CMAKE_CUDA_ARCHITECTURES "${_zorv_archs}" CACHE STRING
    "Compute capabilities to build machine code for (e.g. 75;86); the highest also gets PTX")
endif()

enable_language(CUDA)
find_package(CUDAToolkit REQUIRED)
set(CMAKE_CUDA_STANDARD 17)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)
set(CMAKE_CUDA_EXTENSIONS OFF)

# Real machine code per architecture, and PTX for the highest plain entry
# so that a GPU newer than the list can still run every kernel: 75;86;90
# becomes 75-real;86-real;90 (CMake's 90 is sm_90 and compute_90).
set(_zorv_top "")
foreach(a ${CMAKE_CUDA_ARCHITECTURES})
  if(a MATCHES "^[0-9]+$" AND (NOT _zorv_top OR a GREATER _zorv_top))
    set(_zorv_top "${a}")
  endif()
endforeach()
set(_zorv_target_archs "")
foreach(a ${CMAKE_CUDA_ARCHITECTURES})
  if(a STREQUAL _zorv_top)
    list(APPEND _zorv_target_archs "${a}")
  elseif(a MATCHES "^[0-9]+[a-z]?$")
    list(APPEND _zorv_target_archs "${a}-real")
  else()
    list(APPEND _zorv_target_archs "${a}")
  endif()
endforeach()
set(ZORV_CUDA_TARGET_ARCHS "${_zorv_target_archs}" CACHE INTERNAL "zorv: CUDA_ARCHITECTURES of the library")
message(STATUS "zorv: CUDA backend, nvcc ${CMAKE_CUDA_COMPILER_VERSION}, architectures ${_zorv_target_archs}")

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
