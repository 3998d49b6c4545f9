# Run by CPack on the staged files of each package, before it builds the packages.
# A Debian package installs under a fixed prefix (/usr), where the loader finds the libraries
# by itself and pkg-config users expect plain paths, so for DEB:
# - the binaries lose the $ORIGIN search paths that make other installs relocatable;
# - the binaries lose the .comment section, which stripping leaves;
# - the pkg-config file names its prefix instead of computing it from its own folder, which
#   would leave ".." in the flags pkg-config prints.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  if(file MATCHES "\\.pc$")
    file(READ "${file}" text)
    string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=${CPACK_PACKAGING_INSTALL_PREFIX}" text "${text}")
    string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")  # what it says no longer holds
    file(WRITE "${file}" "${text}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")  # ELF
    file(RPATH_REMOVE FILE "${file}")
    # The compiler's version strings, which stripping leaves and nothing reads.
    if(CPACK_VOXPRT_OBJCOPY)
      execute_process(COMMAND ${CPACK_VOXPRT_OBJCOPY} --remove-section=.comment "${file}"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "objcopy failed on ${file}")
      endif()
    endif()
  endif()
endforeach()
