# The display tests open OpenCV windows on a virtual X server they start
# themselves (Xvfb), send keys with xdotool and read the screen with libxcb.
# They carry the CTest label "display" (ctest -L display runs them alone,
# -LE display leaves them out); without an X server they skip.
find_package(OpenCV REQUIRED COMPONENTS core imgproc highgui)
find_path(XCB_INCLUDE_DIR xcb/xcb.h REQUIRED)
find_library(XCB_LIBRARY xcb REQUIRED)
target_include_directories(zorv_test_${name} SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS} ${XCB_INCLUDE_DIR})
target_link_libraries(zorv_test_${name} PRIVATE ${OpenCV_LIBS} ${XCB_LIBRARY})
target_compile_definitions(zorv_test_${name} PRIVATE ZORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/examples/data")

# The tests are discovered after this file is read, so the label is set by
# a CTest script that runs after the discovered tests' own: the deferred
# call (its argument expanded now) appends it once this directory has been
# processed.
set(ZORV_DISPLAY_LABELS ${CMAKE_CURRENT_BINARY_DIR}/zorv_test_${name}_labels.cmake)
file(WRITE ${ZORV_DISPLAY_LABELS}
  "if(zorv_test_${name}_TESTS)\n"
  "  set_tests_properties(\${zorv_test_${name}_TESTS} PROPERTIES LABELS display)\n"
  "endif()\n")
cmake_language(EVAL CODE
  "cmake_language(DEFER CALL set_property DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES [[${ZORV_DISPLAY_LABELS}]])")
