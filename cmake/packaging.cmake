# The release zip (`--target package`): the exe, a sample rule file and the
# end-user guides side by side at the zip's root, to be put beside drovik.exe.
# The sample goes under a name no user's file has: unzipped over an older
# version, it must never replace the user's own ScanRule.ini.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(DROVIKSCAN_PACKAGE_ARCH win32)
else()
  set(DROVIKSCAN_PACKAGE_ARCH win64)
endif()

# Guides: UTF-8 sources with the version filled in, CR LF for Notepad; the
# Japanese one goes out in code page 932 (iconv fails the build on a
# character that code page lacks).
set(guide_dir ${CMAKE_BINARY_DIR}/guides)
configure_file(${PROJECT_SOURCE_DIR}/docs/README.txt.in ${guide_dir}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/docs/README-ja.txt.in ${guide_dir}/README-ja.utf8.txt
               @ONLY NEWLINE_STYLE CRLF)
add_custom_command(
  OUTPUT ${guide_dir}/README-ja.txt
  COMMAND iconv -f UTF-8 -t CP932 -o ${guide_dir}/README-ja.txt.part ${guide_dir}/README-ja.utf8.txt
  COMMAND ${CMAKE_COMMAND} -E rename ${guide_dir}/README-ja.txt.part ${guide_dir}/README-ja.txt
  DEPENDS ${guide_dir}/README-ja.utf8.txt
  COMMENT "Converting the Japanese guide to code page 932"
  VERBATIM)
add_custom_target(guides ALL DEPENDS ${guide_dir}/README-ja.txt)

install(TARGETS drovikScan RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/ScanRule.ini DESTINATION . RENAME ScanRule.sample.ini)
install(FILES
  ${guide_dir}/README.txt
  ${guide_dir}/README-ja.txt
  DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME drovikScan)
set(CPACK_PACKAGE_FILE_NAME drovikScan-${PROJECT_VERSION}-${DROVIKSCAN_PACKAGE_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# The static runtime brings debug sections the user has no use for.
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
