# The reference host's manual page and bash completion, checked against its --help.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME host_manual_matches_help
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cli/manual_test.py
          $<TARGET_FILE:ondrel-host> ${ONDREL_MANUAL_PAGE})
add_test(NAME host_completion_matches_help
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cli/completion_test.py
          $<TARGET_FILE:ondrel-host> ${PROJECT_SOURCE_DIR}/host/ondrel-host.bash)
set_tests_properties(host_manual_matches_help host_completion_matches_help PROPERTIES
  LABELS "commandline" TIMEOUT 120)
