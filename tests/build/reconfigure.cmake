# A reconfigure of a built tree leaves nothing to build: whatever the
# configure step writes keeps its time stamp when its content is the same,
# or every step that depends on it (moc, and what includes its output) runs
# again for nothing.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DC=... -DTARGET=... -P reconfigure.cmake
foreach(var SOURCE_DIR WORK_DIR CXX C TARGET)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "reconfigure.cmake: ${var} is not set")
    endif()
endforeach()

set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${tree}")

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

set(configure "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${tree}" -G Ninja
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=${C} -DCMAKE_CXX_COMPILER=${CXX}
    -DMARLIN_BUILD_TESTS=OFF -DMARLIN_BUILD_BENCH=OFF -DMARLIN_PCH=OFF)
run("the first configure" ${configure})
run("the build of ${TARGET}" "${CMAKE_COMMAND}" --build "${tree}" --target ${TARGET})
run("a dry run after the build" "${CMAKE_COMMAND}" --build "${tree}" --target ${TARGET} -- -n)
if(NOT output MATCHES "no work to do")
    message(FATAL_ERROR "${TARGET} is not up to date right after its build:\n${output}")
endif()

# Twice, as a user does who changes a cache value and then another.
run("the second configure" ${configure})
run("the third configure" ${configure})
run("a dry run after the reconfigures" "${CMAKE_COMMAND}" --build "${tree}" --target ${TARGET} -- -n)
if(NOT output MATCHES "no work to do")
    message(FATAL_ERROR "A reconfigure left work to do for ${TARGET}:\n${output}")
endif()
file(REMOVE_RECURSE "${tree}")
