/* A VISA library that loads but lacks viRead, and counts the calls of
 * viOpenDefaultRM (which always fails) so that a test can see which VISA a
 * caller was bound to. */
#include <visa.h>

static int g_defaultRmCalls = 0;

__attribute__((visibility("default"))) int partial_visa_default_rm_calls(void) { return g_defaultRmCalls; }

ZTVISA_EXPORT ViStatus viOpenDefaultRM(ViPSession vi) {
  ++g_defaultRmCalls;
  if (vi) *vi = 0;
  return VI_ERROR_RSRC_NFOUND;
}
ZTVISA_EXPORT ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList findList, ViPUInt32 retcnt,
                                  ViChar instrDesc[]) {
  (void)sesn, (void)expr, (void)findList, (void)retcnt, (void)instrDesc;
  return VI_ERROR_RSRC_NFOUND;
}
ZTVISA_EXPORT ViStatus viFindNext(ViFindList findList, ViChar instrDesc[]) {
  (void)findList, (void)instrDesc;
  return VI_ERROR_RSRC_NFOUND;
}
ZTVISA_EXPORT ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                              ViPSession vi) {
  (void)sesn, (void)name, (void)mode, (void)timeout, (void)vi;
  return VI_ERROR_RSRC_NFOUND;
}
ZTVISA_EXPORT ViStatus viClose(ViObject vi) {
  (void)vi;
  return VI_SUCCESS;
}
ZTVISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
  (void)vi, (void)attrName, (void)attrValue;
  return VI_ERROR_NSUP_ATTR;
}
ZTVISA_EXPORT ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  (void)vi, (void)buf, (void)cnt, (void)retCnt;
  return VI_ERROR_IO;
}
ZTVISA_EXPORT ViStatus viFlush(ViSession vi, ViUInt16 mask) {
  (void)vi, (void)mask;
  return VI_SUCCESS;
}
