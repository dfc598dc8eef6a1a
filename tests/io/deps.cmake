# OpenCV writes the files these tests read and reads the files they write.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
target_include_directories(zorv_test_${name} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(zorv_test_${name} PRIVATE ${OpenCV_LIBS})
target_compile_definitions(zorv_test_${name} PRIVATE ZORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/examples/data")
