# Compresses a file as Debian keeps documentation: best compression, no name or time stamp, so every build gives the
# same bytes.   cmake -DIN=<file> -DOUT=<file.gz> -P gzip.cmake
execute_process(COMMAND gzip -9nc ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "gzip ${IN} failed")
endif()
