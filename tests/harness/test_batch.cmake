# Writes one translation unit of several test files (see vantiro_test_program in tests/CMakeLists.txt):
#   cmake -DOUT=<file> -DSOURCES=<a.cpp;b.cpp> -P test_batch.cmake
# Every file's includes come first, at file scope; then each file inside a namespace of its own, where its includes
# are already done (every header is guarded) and its private names meet no other file's.
set(includes "")
foreach(src ${SOURCES})
    file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]")
    list(APPEND includes ${lines})
endforeach()
list(REMOVE_DUPLICATES includes)
string(JOIN "\n" text "// Made by tests/harness/test_batch.cmake from the files below; edit those." ${includes} "")
foreach(src ${SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    string(APPEND text "\nnamespace vt_file_${stem} {\n#include \"${src}\"\n} // namespace vt_file_${stem}\n")
endforeach()
# Rewritten only when it changes, so that touching the script alone rebuilds nothing.
if(EXISTS ${OUT})
    file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUT} "${text}")
endif()
