# Install rules and package files.  Included at the end of the top-level
# CMakeLists.txt, after the targets exist.
#
# Installed: the shared library with its SONAME and symlinks, the public
# header, a pkg-config file, a CMake package (PELKAR_DLL::PELKAR_DLL) with a
# version file, and the example host with its signal.  Every path written into
# an installed file is relative to the file's own location, so the tree works
# from any `cmake --install --prefix` and keeps working when moved.
include(CMakePackageConfigHelpers)

set_target_properties(PELKAR_DLL PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

set(PELKAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PELKAR_DLL)
set(PELKAR_DATA_DIR ${CMAKE_INSTALL_DATADIR}/PELKAR_DLL)
set(PELKAR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The library and its development symlink go together: the example host, and
# ctypes hosts, load the library by its unversioned name.
install(TARGETS PELKAR_DLL EXPORT PELKAR_DLLTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/pelkar.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# CMake package.  FFTW is linked into the shared library privately, so the
# exported target carries no FFTW dependency and the config needs no
# find_dependency.
install(EXPORT PELKAR_DLLTargets
  NAMESPACE PELKAR_DLL::
  FILE PELKAR_DLLTargets.cmake
  DESTINATION ${PELKAR_CMAKE_DIR})
configure_package_config_file(cmake/PELKAR_DLLConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PELKAR_DLLConfig.cmake
  INSTALL_DESTINATION ${PELKAR_CMAKE_DIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/PELKAR_DLLConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/PELKAR_DLLConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/PELKAR_DLLConfigVersion.cmake
  DESTINATION ${PELKAR_CMAKE_DIR})

# pkg-config file.  The prefix is found from the file's own directory
# (${pcfiledir}), so nothing in it depends on where the tree was installed.
# FFTW appears in Libs.private only: a host linking the shared library needs
# neither FFTW's headers nor its .pc file.
function(pelkar_pc_dir var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${PELKAR_PKGCONFIG_DIR}")
  # Absolute install directories fix the tree's place anyway.
  set(PELKAR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  # Climb from lib/pkgconfig (or lib/<triplet>/pkgconfig) back to the prefix.
  file(RELATIVE_PATH _up "/_prefix/${PELKAR_PKGCONFIG_DIR}" "/_prefix")
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(PELKAR_PC_PREFIX "\${pcfiledir}/${_up}")
endif()
pelkar_pc_dir(PELKAR_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
pelkar_pc_dir(PELKAR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
set(PELKAR_PC_LIBS_PRIVATE "")
if(NOT WIN32)  # the DLL carries FFTW and the C++ runtime inside
  foreach(_lib ${FFTW3_THREADS_LIBRARY} ${FFTW3_LIBRARIES} m)
    get_filename_component(_name "${_lib}" NAME_WE)
    string(REGEX REPLACE "^lib" "" _name "${_name}")
    string(APPEND PELKAR_PC_LIBS_PRIVATE " -l${_name}")
  endforeach()
  string(APPEND PELKAR_PC_LIBS_PRIVATE " -pthread")
endif()
string(STRIP "${PELKAR_PC_LIBS_PRIVATE}" PELKAR_PC_LIBS_PRIVATE)
configure_file(cmake/PELKAR_DLL.pc.in ${CMAKE_CURRENT_BINARY_DIR}/PELKAR_DLL.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PELKAR_DLL.pc DESTINATION ${PELKAR_PKGCONFIG_DIR})

# The example host (its INSTALL_RPATH finds the library in ../lib) and the
# signal it is shown with.
if(PELKAR_BUILD_EXAMPLE)
  install(TARGETS pelkar_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES examples/signal.txt DESTINATION ${PELKAR_DATA_DIR})
endif()
