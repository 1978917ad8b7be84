# The README's VelumetricCL example, run as a reader would: the name it shows
# after -o, on the sample bracket made into TIFF files, must give the file
# the README says the program writes (the name itself when it says nothing).
# Arguments: -DREADME=<README.md> -DSAMPLE_BRACKET=<sample_bracket program>
#   -DMERGE=<VelumetricCL> -DSAMPLES=<folder of the sample JPEGs> [-DSCRATCH=<scratch folder>]
file(READ "${README}" readme)
string(REGEX MATCH "`VelumetricCL -3 -m \\[-e n\\] -o ([^ `]+) files…`([ \n]+writes[ \n]+`([^`]+)`)?" example
       "${readme}")
if(NOT example)
  message(FATAL_ERROR "the README shows no VelumetricCL example")
endif()
set(name "${CMAKE_MATCH_1}")
set(written "${CMAKE_MATCH_3}")
if(written STREQUAL "")
  set(written "${name}")
endif()

# By default in the home the test runs with (own_home), which two test runs
# of one build tree at the same time do not share.
if(NOT SCRATCH)
  set(SCRATCH "$ENV{HOME}/readme-example-test")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(sources)
foreach(exposure minus2 0 plus2)
  list(APPEND jpegs "${SAMPLES}/MtTamWest_${exposure}.jpg")
  list(APPEND sources "${SCRATCH}/MtTamWest_${exposure}.tif")
endforeach()
execute_process(COMMAND "${SAMPLE_BRACKET}" tiffs "${SCRATCH}" ${jpegs} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sample_bracket tiffs failed (${rc})")
endif()

# Without -e, as the sample TIFF files carry their exposure times.
execute_process(COMMAND "${MERGE}" -3 -m -o "${name}" ${sources}
  WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "VelumetricCL -o ${name} failed (${rc}):\n${out}\n${err}")
endif()
file(GLOB made RELATIVE "${SCRATCH}" "${SCRATCH}/*.hdr*")
if(NOT made STREQUAL written)
  message(FATAL_ERROR "the README's example -o ${name} should write ${written}; it wrote ${made}")
endif()
