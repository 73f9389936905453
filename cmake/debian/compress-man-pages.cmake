# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the packages' files are
# staged: Debian ships manual pages compressed (gzip -9n, no name or time
# in the header, so a rebuild gives the same bytes). A plain `cmake
# --install` keeps them as they are made; man reads both.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(pages ${files})
list(FILTER pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
