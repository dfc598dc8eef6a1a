# Dependencies of the image-file and display functions (src/zorv_io.cpp,
# src/zorvShowHost.cpp): OpenCV's codecs and window functions.  They are
# private to the shared library, so users of the installed package need
# neither OpenCV's headers nor a find_dependency for it.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs highgui)
target_include_directories(zorv_180 SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(zorv_180 PRIVATE ${OpenCV_LIBS})
