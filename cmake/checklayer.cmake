# Fails when a source of the folder DIR includes a header of a project folder
# other than those in DIRS (";"-separated), or, when QT is given, a
# module-qualified Qt header of a module other than those QT names ("QtCore|QtSql").
# Run by the build before the folder's library compiles.
set(faults "")
string(REPLACE ";" "|" allowed_dirs "${DIRS}")
file(GLOB_RECURSE sources "${DIR}/*.h" "${DIR}/*.cpp")
foreach(file IN LISTS sources)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(QT AND line MATCHES "<(Qt[A-Za-z]+)/" AND NOT CMAKE_MATCH_1 MATCHES "^(${QT})$")
      string(APPEND faults "\n  ${file}: ${line}")
    elseif(line MATCHES "\"([^\"/]+)/" AND NOT CMAKE_MATCH_1 MATCHES "^(${allowed_dirs})$")
      string(APPEND faults "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "${DIR} includes what lies above it:${faults}")
endif()
file(TOUCH "${STAMP}")
