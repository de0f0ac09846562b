# Makes the launcher configuration of the window tests' launcher build: the
# checked-in document with its release server moved to a loopback port and
# its release key replaced by one made here, at build time (no private key is
# ever committed). Run as a script:
#   cmake -DMAKE_RELEASE=exe -DSOURCE=launcher.json -DOUT_DIR=dir -DPORT=n -P window_test_config.cmake
foreach(var MAKE_RELEASE SOURCE OUT_DIR PORT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "window_test_config.cmake needs -D${var}=...")
  endif()
endforeach()

file(MAKE_DIRECTORY ${OUT_DIR})
file(REMOVE ${OUT_DIR}/release-key.pem)
execute_process(COMMAND ${MAKE_RELEASE} keygen --private ${OUT_DIR}/release-key.pem
                OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make-release keygen failed: ${result}")
endif()

file(READ ${SOURCE} document)
string(JSON document SET "${document}" releaseBaseUrl "\"https://127.0.0.1:${PORT}/maravelvorlen/game/\"")
string(JSON document SET "${document}" publicKey "\"${public_key}\"")
file(WRITE ${OUT_DIR}/launcher.json "${document}\n")
