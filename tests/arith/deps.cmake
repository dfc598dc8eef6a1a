# The arithmetic suites compare against OpenCV's CPU functions.
find_package(OpenCV REQUIRED COMPONENTS core)
target_include_directories(zorv_test_${name} PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(zorv_test_${name} PRIVATE ${OpenCV_LIBS})
