# Dependencies of the image-file and display functions (src/zorv_io.cpp,
# src/zorvShowHost.cpp): OpenCV's codecs and window functions.  They are
# private to the shared library, so users of the installed package need
# neither OpenCV's headers nor a find_dependency for it.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs highgui)
target_include_directories(zorv_180 SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(zorv_180 PRIVATE ${OpenCV_LIBS})

# SHA-1 behind the exported sha1_* functions: mbedTLS's crypto library
# (Debian ships no CMake package for it).
find_path(MBEDTLS_INCLUDE_DIR mbedtls/sha1.h REQUIRED)
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
target_include_directories(zorv_180 SYSTEM PRIVATE ${MBEDTLS_INCLUDE_DIR})
target_link_libraries(zorv_180 PRIVATE ${MBEDCRYPTO_LIBRARY})
