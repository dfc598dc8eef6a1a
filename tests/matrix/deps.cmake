find_package(OpenCV REQUIRED COMPONENTS core imgproc)
target_link_libraries(zorv_test_${name} PRIVATE ${OpenCV_LIBS})
target_include_directories(zorv_test_${name} PRIVATE ${OpenCV_INCLUDE_DIRS})
