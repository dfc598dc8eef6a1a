# OpenCV's CPU filtering gives the independent model of the focus measure.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
target_include_directories(zorv_test_${name} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(zorv_test_${name} PRIVATE ${OpenCV_LIBS})
