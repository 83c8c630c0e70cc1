/* Compiles visa.h as C and pins the widths and values that binary callers rely on. */
#include "visa.h"

/* Casting -1 shows the signedness at compile time: it stays negative in a signed type and becomes
   the largest value in an unsigned one. */
_Static_assert(sizeof(ViStatus) == 4 && (ViStatus)-1 < 0, "ViStatus is 32-bit signed");
_Static_assert(sizeof(ViSession) == 4 && (ViSession)-1 > 0, "ViSession is 32-bit unsigned");
_Static_assert(sizeof(ViAttr) == 4 && sizeof(ViObject) == 4 && sizeof(ViUInt32) == 4, "32-bit handles");
_Static_assert(sizeof(ViAttrState) == 8, "ViAttrState is 64-bit");
_Static_assert(sizeof(ViUInt16) == 2 && sizeof(ViInt16) == 2 && sizeof(ViBoolean) == 2, "16-bit types");
/* Compares the sum built in visa.h with the bit pattern callers know; the cast keeps the 32 bits
   and makes them negative. */
_Static_assert(VI_ERROR_TMO == (ViStatus)0xBFFF0015u, "VI_ERROR_TMO");
_Static_assert(VI_ERROR_CONN_LOST == (ViStatus)0xBFFF00A6u, "VI_ERROR_CONN_LOST");
_Static_assert(VI_ERROR_RSRC_NFOUND == (ViStatus)0xBFFF0011u, "VI_ERROR_RSRC_NFOUND");
_Static_assert(VI_ERROR_INV_OBJECT < 0 && VI_SUCCESS_TERM_CHAR > 0, "error sign");

int ztvisa_header_check_c(void) { return 0; }
