# Lays out the Windows distribution: the program with icon.ico, the toolkit's
# DLLs and script folders beside it, and bin/qpdf.exe. The script folders
# leave out what the tool never loads: demos, images, time-zone data and
# the packages of the Tcl library (http, opt; the tcl8 modules, the registry and
# DDE packages are not copied at all).
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/bin)
file(COPY ${EXE} ${SRC}/assets/icon.ico ${DEPS}/bin/tcl86.dll ${DEPS}/bin/tk86.dll
  DESTINATION ${STAGE})
file(COPY ${DEPS}/bin/qpdf.exe DESTINATION ${STAGE}/bin)
execute_process(COMMAND ${STRIP} ${STAGE}/tcl86.dll ${STAGE}/tk86.dll COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${DEPS}/lib/tcl8.6/ DESTINATION ${STAGE}/tcl
  PATTERN tzdata EXCLUDE PATTERN http1.0 EXCLUDE PATTERN opt0.4 EXCLUDE PATTERN "*.a" EXCLUDE)
file(COPY ${DEPS}/lib/tk8.6/ DESTINATION ${STAGE}/tk
  PATTERN demos EXCLUDE PATTERN images EXCLUDE PATTERN "*.c" EXCLUDE PATTERN "*.a" EXCLUDE)
