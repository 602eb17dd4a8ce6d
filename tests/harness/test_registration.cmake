# How a folder's test files become programs and ctest tests, and the check that every one of them is run.
# Included by tests/CMakeLists.txt before the folders; tests/scripts/test_registration.py runs it on small trees.
#   vantiro_test_program(<program> <files>...)      the files as one program (batches: VANTIRO_TEST_BATCH)
#   vantiro_file_test(<file name> <program> ...)    a ctest test running one file's tests of the program
#   vantiro_test_helpers(<files>...)                files of the folder that no ctest test names
#   vantiro_check_test_files(<tests folder>)        after the folders: stops the configure on a file left out
# A file nothing runs would read as coverage to everyone, so the configure stops on it: a test_*.cpp must be run
# by a ctest test (vantiro_file_test, or a test of its program's own name); any other source or script of a
# folder must be built into a target or named in its folder's CMakeLists.txt. Folders the configure skipped
# (those of the application without VANTIRO_BUILD_APP) are not looked at.

# The rule writing <unit>: the <files> (full paths) as one translation unit (tests/harness/test_batch.cmake).
# The benchmarks' build uses it too.
function(vantiro_joined_unit unit comment)
    add_custom_command(OUTPUT ${unit}
                       COMMAND ${CMAKE_COMMAND} -DOUT=${unit} "-DSOURCES=${ARGN}"
                               -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_batch.cmake
                       DEPENDS ${ARGN} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_batch.cmake
                       COMMENT "${comment}" VERBATIM)
endfunction()

function(vantiro_test_program program)
    set(units "")
    set(batch "")
    set(files "")
    set(index 0)
    list(LENGTH ARGN count)
    foreach(src ${ARGN})
        list(APPEND batch ${CMAKE_CURRENT_SOURCE_DIR}/${src})
        list(APPEND files ${CMAKE_CURRENT_SOURCE_DIR}/${src})
        math(EXPR index "${index} + 1")
        list(LENGTH batch size)
        if(size EQUAL VANTIRO_TEST_BATCH OR index EQUAL count)
            list(LENGTH units n)
            set(unit ${CMAKE_CURRENT_BINARY_DIR}/${program}_${n}.cpp)
            vantiro_joined_unit(${unit} "Joining ${program}'s test files, batch ${n}" ${batch})
            list(APPEND units ${unit})
            set(batch "")
        endif()
    endforeach()
    add_executable(${program} ${units})
    set_target_properties(${program} PROPERTIES VANTIRO_TEST_FILES "${files}")
    # Quoted includes of the files resolve from their own folder.
    target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    # The included files are not the main file: their anonymous namespaces would warn.
    target_compile_options(${program} PRIVATE -Wno-subobject-linkage)
endfunction()

# Registers the tests of one file of a vantiro_test_program as the ctest test of the file's name (without .cpp):
#   vantiro_file_test(<file name> <program> [BACKEND] [AS <test name>] [FILES <more files>...] [ENVIRONMENT <v=x>...])
# BACKEND when they need the running backend; AS to register the file again under another name; FILES for a test
# made of several files.
function(vantiro_file_test name program)
    cmake_parse_arguments(arg "BACKEND" "AS" "FILES;ENVIRONMENT" ${ARGN})
    set(test ${name})
    if(arg_AS)
        set(test ${arg_AS})
    endif()
    set(files ${name}.cpp)
    foreach(f ${arg_FILES})
        string(APPEND files ",${f}.cpp")
    endforeach()
    # A file the program lacks would only fail when the test runs.
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    set(built "")
    if(TARGET ${program})
        get_target_property(dir ${program} SOURCE_DIR)
        get_target_property(built ${program} VANTIRO_TEST_FILES)
    endif()
    foreach(f ${name} ${arg_FILES})
        if(built AND NOT "${dir}/${f}.cpp" IN_LIST built)
            message(FATAL_ERROR "vantiro_file_test(${name} ${program}): ${f}.cpp is not one of ${program}'s files "
                                "(vantiro_test_program)")
        endif()
        set_property(GLOBAL APPEND PROPERTY VANTIRO_TEST_FILES_RUN ${dir}/${f}.cpp)
    endforeach()
    add_test(NAME ${test} COMMAND ${program} --tests-of=${files})
    set(env QT_QPA_PLATFORM=offscreen ${arg_ENVIRONMENT})
    if(arg_BACKEND)
        list(PREPEND env VANTIRO_TEST_ENV=${VANTIRO_TEST_ENV_FILE})
        set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED backend RESOURCE_LOCK backend_${test})
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# Files of the current folder (paths relative to it) that no ctest test names: support code, harnesses,
# stand-ins, and scripts that a test's own script runs.
function(vantiro_test_helpers)
    foreach(f ${ARGN})
        set_property(GLOBAL APPEND PROPERTY VANTIRO_TEST_HELPERS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
endfunction()

# <out>: the folders configured from <dir> down, <dir> included.
function(vantiro_configured_dirs dir out)
    set(found ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        vantiro_configured_dirs(${sub} more)
        list(APPEND found ${more})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vantiro_check_test_files root)
    vantiro_configured_dirs(${root} dirs)
    get_property(run GLOBAL PROPERTY VANTIRO_TEST_FILES_RUN)
    get_property(helpers GLOBAL PROPERTY VANTIRO_TEST_HELPERS)
    # What the targets build; a program run by a test of its own name runs every file of it.
    set(built "")
    foreach(dir ${dirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
        foreach(t ${targets})
            get_target_property(type ${t} TYPE)
            if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
                continue()
            endif()
            get_target_property(srcs ${t} SOURCES)
            get_target_property(joined ${t} VANTIRO_TEST_FILES)
            if(joined)
                list(APPEND srcs ${joined})
            endif()
            # How to have each file run, should no test run it.
            if(joined)
                set(how "register it in <lists> with vantiro_file_test(<name> ${t})")
            elseif(type STREQUAL "EXECUTABLE")
                set(how "register it in <lists> with add_test(NAME ${t} COMMAND ${t})")
            else()
                set(how "name it in <lists> with vantiro_test_helpers(<file>) if it holds no test to run")
            endif()
            set(full "")
            foreach(s ${srcs})
                if(NOT IS_ABSOLUTE "${s}")
                    set(s ${dir}/${s})
                endif()
                list(APPEND full ${s})
                set("how_${s}" "built into ${t}, but no ctest test runs it: ${how}")
            endforeach()
            list(APPEND built ${full})
            if(type STREQUAL "EXECUTABLE" AND t IN_LIST tests)
                list(APPEND run ${full})
            endif()
        endforeach()
    endforeach()

    file(GLOB_RECURSE candidates LIST_DIRECTORIES false ${root}/*.cpp ${root}/*.py ${root}/*.sh ${root}/*.mjs
         ${root}/*.js ${root}/*.ts)
    set(faults "")
    foreach(file ${candidates})
        # The file belongs to the nearest folder above it with a CMakeLists.txt.
        get_filename_component(owner ${file} DIRECTORY)
        while(NOT EXISTS ${owner}/CMakeLists.txt AND NOT owner STREQUAL root)
            get_filename_component(owner ${owner} DIRECTORY)
        endwhile()
        if(NOT owner IN_LIST dirs OR file IN_LIST helpers)
            continue()
        endif()
        file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${file})
        file(RELATIVE_PATH lists ${CMAKE_SOURCE_DIR} ${owner}/CMakeLists.txt)
        get_filename_component(name ${file} NAME)
        get_filename_component(stem ${file} NAME_WE)
        if(name MATCHES "^test_.*\\.cpp$")
            if(file IN_LIST run)
                continue()
            endif()
            if(file IN_LIST built)
                string(REPLACE "<name>" "${stem}" how "${how_${file}}")
                string(REPLACE "<file>" "${name}" how "${how}")
                string(REPLACE "<lists>" "${lists}" how "${how}")
                set(fault "${shown}: ${how}")
            else()
                string(CONCAT fault "${shown}: neither built nor run: add it to its program's vantiro_test_program "
                       "and register it in ${lists} with vantiro_file_test(${stem} <program>)")
            endif()
            list(APPEND faults "${fault}")
            continue()
        endif()
        if(file IN_LIST built)
            continue()
        endif()
        # Scripts are run through their path on a test's command line: named in the folder's list, outside
        # its comments.
        if(NOT DEFINED text_${owner})
            file(READ ${owner}/CMakeLists.txt text)
            string(REGEX REPLACE "#[^\n]*" "" text_${owner} "${text}")
        endif()
        set(text "${text_${owner}}")
        string(REPLACE "." "\\." pattern "${name}")
        if(NOT text MATCHES "(^|[^A-Za-z0-9_.-])${pattern}($|[^A-Za-z0-9_.-])")
            string(CONCAT fault "${shown}: no test runs it and nothing builds it: name it in ${lists}, in a "
                   "ctest test or with vantiro_test_helpers(${name}) when it holds no test to run")
            list(APPEND faults "${fault}")
        endif()
    endforeach()
    if(faults)
        list(JOIN faults "\n  " listed)
        message(FATAL_ERROR "Test files left out of the run:\n  ${listed}")
    endif()
endfunction()
