# The arrows between the guide's folders point down, and the build holds them:
# ardevo_hold_layer(TARGET [QT "QtCore|QtSql"] DIRS core ...) fails the build
# when a source of TARGET's folder includes a header of another project folder
# than DIRS (or a Qt module outside QT, where given).
function(ardevo_hold_layer target)
  cmake_parse_arguments(L "" "QT" "DIRS" ${ARGN})
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_layer.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} "-DDIRS=${L_DIRS}" "-DQT=${L_QT}" -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/checklayer.cmake
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/checklayer.cmake
    COMMENT "Checking what ${target} includes" VERBATIM)
  add_custom_target(${target}_layer DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer)
endfunction()
