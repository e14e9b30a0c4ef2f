# Run by ctest: installs BUILD_DIR into SCRATCH/prefix, builds the tiny hosts of SOURCE_DIR
# against it with find_package(velmar) and runs them and the installed velmar.
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(path include/velmar/velmar.h bin/velmar bin/velmar-refdata)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# A sanitized library needs its hosts built with the same runtime.
set(flags "")
if(SANITIZE)
  set(flags -DCMAKE_C_FLAGS=-fsanitize=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=address,undefined\ -fno-sanitize=vptr
            -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/host -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release ${flags})
run(${CMAKE_COMMAND} --build ${SCRATCH}/host)
run(${SCRATCH}/host/c_host)
if(NOT run_output MATCHES "\"HRG\":\"VB")
  message(FATAL_ERROR "c_host: unexpected response: ${run_output}")
endif()
run(${SCRATCH}/host/cxx_host)
# The installed velmar finds the installed library and sample reference set by itself.
run(${prefix}/bin/velmar prepare)
run(${prefix}/bin/velmar info)
# The installed Python package imports from the prefix alone and finds the installed library
# and sample set by itself, wherever the build tree is.
if(PYTHON)
  set(ENV{PYTHONPATH} ${prefix}/${PYTHON_DIR})
  unset(ENV{VELMAR_LIBRARY})
  unset(ENV{VELMAR_REFERENCE})
  set(script [=[
import velmar
assert velmar.__file__.startswith(r"@PREFIX@"), velmar.__file__
assert velmar.default_library().startswith(r"@PREFIX@"), velmar.default_library()
answer = velmar.Grouper().group({"Group": "EM", "Spell": {"Id": "S", "Episodes": [
    {"Id": "E", "Age": "71", "AEPatGroup": "60", "Invest": ["14"], "Treat": ["03"]}]}})
print(velmar.__version__, answer["Episodes"][0]["HRG"])
]=])
  string(REPLACE "@PREFIX@" "${prefix}" script "${script}")
  run(${PYTHON} -c "${script}")
  if(NOT run_output MATCHES "^[0-9]+\\.[0-9]+ VB")
    message(FATAL_ERROR "the installed Python package answered: ${run_output}")
  endif()
endif()
message(STATUS "installed tree works: ${prefix}")
