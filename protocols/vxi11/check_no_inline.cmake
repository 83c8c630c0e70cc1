# Fails when generated XDR code uses the inline buffer macros (IXDR_GET_*,
# IXDR_PUT_*, XDR_INLINE), which load words from possibly misaligned buffers.
foreach(f ${FILES})
  file(READ ${f} text)
  if(text MATCHES "IXDR_|XDR_INLINE")
    message(FATAL_ERROR "${f} holds inline XDR code")
  endif()
endforeach()
