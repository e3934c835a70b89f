# Helpers of the handshake and progress suite (tests/e2e/progress): a stand-in
# for the main program, copied into a program folder as drovik.exe, and a
# probe that reads and works the progress dialog.
add_executable(standin_main WIN32 ${CMAKE_CURRENT_LIST_DIR}/standin_main.cpp)
add_executable(dialog_probe ${CMAKE_CURRENT_LIST_DIR}/dialog_probe.cpp)
foreach(helper standin_main dialog_probe)
  target_compile_options(${helper} PRIVATE ${DROVIKSCAN_WARNINGS})
  target_link_libraries(${helper} PRIVATE user32)
  set_target_properties(${helper} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/win32)
endforeach()
target_link_libraries(dialog_probe PRIVATE comctl32)
target_link_libraries(standin_main PRIVATE shell32)
