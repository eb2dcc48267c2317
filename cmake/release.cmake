# What a release ships: version resources, stripped binaries, the install layout and the
# packages CPack makes from it (scripts/package.sh). The version is project()'s, nowhere else.
set(ZY_RLF_AUTHORS "the ZY_RLF developers")
set(ZY_RLF_COPYRIGHT "2026 ${ZY_RLF_AUTHORS}")
# Who answers for the Debian package: whoever builds it for distribution sets this, as
# "Name <address>" (docs/architecture.md).
set(ZY_RLF_MAINTAINER "${ZY_RLF_AUTHORS}" CACHE STRING
  "The Debian package's Maintainer and changelog signature: \"Name <address>\"")

# Release binaries carry no debug sections; the other builds keep theirs for debuggers.
set(stripped_targets ZY_RLF relief)
if(NOT WIN32)
  list(APPEND stripped_targets relief_heif relief_jxl)
endif()
foreach(target ${stripped_targets})
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)
endforeach()

if(WIN32)
  # A VERSIONINFO resource for each shipped binary, beside the DLL's dialog resources.
  function(zy_add_version_info target description)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(zy_file_type VFT_APP)
      set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
    else()
      set(zy_file_type VFT_DLL)
      set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
    endif()
    set(zy_description "${description}")
    set(zy_internal_name ${target})
    set(zy_file_name ${target}${suffix})
    set(script ${CMAKE_BINARY_DIR}/version_info/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${script} @ONLY)
    target_sources(${target} PRIVATE ${script})
  endfunction()
  zy_add_version_info(ZY_RLF "Relief filter plug-in")
  zy_add_version_info(relief "Applies the Relief filter plug-in to image files")
endif()

set(user_readme ${CMAKE_BINARY_DIR}/release/README.txt)
if(WIN32)
  # README.txt for the zip: a text of its own for Windows users (cmd and PowerShell, the
  # zip's own files), with the line ends every Windows editor shows.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${user_readme} @ONLY
    NEWLINE_STYLE CRLF)
  set(release_files "")
else()
  # README.txt: the user part of README.md, as the Linux packages ship it.
  add_custom_command(OUTPUT ${user_readme}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${user_readme}
      -P ${PROJECT_SOURCE_DIR}/cmake/user_readme.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/user_readme.cmake
    VERBATIM)
  set(release_files ${user_readme})
endif()
# The contract for host developers, beside the plug-in in every package: include/ in the zip
# and the tarball, /usr/include in the Debian package.
install(FILES ${PROJECT_SOURCE_DIR}/plugin/include/zy_rlf.h DESTINATION include)

if(WIN32)
  # One folder: the DLL goes into the host's plug-in folder, relief.exe finds it beside itself.
  install(TARGETS ZY_RLF relief RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(FILES ${user_readme} DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  # Linked in statically: the mingw-w64 runtime (its C runtime start-up and winpthreads), GCC's
  # libgcc and libstdc++ (GPL with the runtime library exception).
  set(static_licences
    mingw-w64 /usr/share/doc/mingw-w64-x86-64-dev/copyright
    gcc-runtime /usr/share/doc/g++-mingw-w64-x86-64-posix/copyright)
  while(static_licences)
    list(POP_FRONT static_licences name file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: the licence of the statically linked ${name}")
    endif()
    install(FILES ${file} DESTINATION licences RENAME ${name}.txt)
  endwhile()
else()
  # An installed tool finds the plug-in and its codec modules from its own place:
  # bin/../lib/zy-rlf/.
  set(module_directory lib/zy-rlf)
  target_compile_definitions(zy_host PRIVATE ZY_RLF_INSTALLED_MODULE_DIR="../${module_directory}/")
  install(TARGETS relief RUNTIME DESTINATION bin)
  install(TARGETS ZY_RLF relief_heif relief_jxl LIBRARY DESTINATION ${module_directory}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Debian wants man pages compressed, without a name or time in the gzip header.
  find_program(GZIP_TOOL gzip REQUIRED)
  set(man_page ${CMAKE_BINARY_DIR}/release/relief.1)
  configure_file(${PROJECT_SOURCE_DIR}/relief/relief.1 ${man_page} @ONLY)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${GZIP_TOOL} -9nkf ${man_page}
    DEPENDS ${man_page}
    VERBATIM)
  install(FILES ${man_page}.gz DESTINATION share/man/man1)
  # Debian's machine-readable copyright file, our licence text folded into it.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" licence "${licence}")
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n$" "" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  set(ZY_RLF_LICENCE_TEXT " ${licence}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/release/copyright @ONLY)
  # Debian's changelog, made from CHANGELOG and compressed as the man page is.
  set(changelog ${CMAKE_BINARY_DIR}/release/changelog)
  # Rewritten only when the value changes, so that the changelog follows it.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release/maintainer.txt CONTENT "${ZY_RLF_MAINTAINER}\n")
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG -DOUTPUT=${changelog}
      -DPACKAGE=zy-rlf -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${ZY_RLF_MAINTAINER}
      -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
    COMMAND ${GZIP_TOOL} -9nkf ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
      ${CMAKE_BINARY_DIR}/release/maintainer.txt
    VERBATIM)
  install(FILES ${CMAKE_BINARY_DIR}/release/copyright ${user_readme} ${changelog}.gz
    DESTINATION share/doc/zy-rlf)
  # Where bash-completion looks for a command's completion when it is first completed.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/relief.bash
    DESTINATION share/bash-completion/completions RENAME relief)
  list(APPEND release_files ${man_page}.gz ${changelog}.gz)
endif()
add_custom_target(zy_rlf_release_files ALL DEPENDS ${release_files})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${ZY_RLF_AUTHORS})
set(CPACK_PACKAGE_CONTACT ${ZY_RLF_AUTHORS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Relief image filter: plug-in and command-line tool")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_PACKAGE_NAME zy-rlf)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  # Depends comes from the libraries the binaries link, whichever they are.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZY_RLF_MAINTAINER})
  set(CPACK_PACKAGE_DESCRIPTION
    "relief applies the Relief filter plug-in (a 3x3 emboss along one of two
diagonals, in colour or grey) to image files, driving the plug-in through its
exports as an image application does.")
  # CPack gives every package with a library below /usr/lib maintainer scripts that run
  # ldconfig; the plug-in lives in a folder of its own that no linker searches, so they go.
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_without_ldconfig.cmake)
endif()
include(CPack)
