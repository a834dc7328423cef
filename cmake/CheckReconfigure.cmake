# cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P CheckReconfigure.cmake
# Configures the project twice in a scratch build folder and fails when the
# second configure rewrote a file that the build reads (generated headers,
# placeholder sources, resource lists): a rewrite makes every configure, and so
# every scripts/run, recompile and relink the programs.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja
    -DTARVISOL_TESTS=OFF -DTARVISOL_BENCH=OFF -DTARVISOL_FUZZ_TARGETS=OFF)
execute_process(COMMAND ${configure} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the first configure failed")
endif()

# What CMake keeps for itself is left out: only what the build reads counts.
file(GLOB_RECURSE generated LIST_DIRECTORIES false RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
list(FILTER generated EXCLUDE REGEX "^(CMakeFiles/|\\.qt/|CMakeCache\\.txt$|cmake_install\\.cmake$|build\\.ninja$|compile_commands\\.json$)")
if(NOT generated)
    message(FATAL_ERROR "the configure generated no files to compare")
endif()
foreach(file IN LISTS generated)
    file(TIMESTAMP ${WORK_DIR}/${file} stamp "%s%f" UTC)
    set(before_${file} ${stamp})
endforeach()

execute_process(COMMAND ${configure} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the second configure failed")
endif()
set(rewritten)
foreach(file IN LISTS generated)
    file(TIMESTAMP ${WORK_DIR}/${file} stamp "%s%f" UTC)
    if(NOT stamp STREQUAL before_${file})
        list(APPEND rewritten ${file})
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(rewritten)
    message(FATAL_ERROR "a second configure rewrote: ${rewritten}")
endif()
message(STATUS "a second configure left ${generated} untouched")
