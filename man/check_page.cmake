# Fails when groff has anything to say about the page PAGE (every warning on, -ww, and
# nothing but the warnings printed, -z), or mandoc's lint does (where mandoc is there:
# Debian's mandoc, which `make deps` installs).
if(NOT GROFF)
  message(FATAL_ERROR "groff is missing (Debian package groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z ${PAGE} (status ${status}):\n${out}")
endif()
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tlint ${PAGE} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "mandoc -Tlint ${PAGE} (status ${status}):\n${out}")
  endif()
endif()
