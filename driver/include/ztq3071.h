/* Instrument driver library of the ZT Q3071 digitizer: C entry points.
 *
 * Every entry point but ztq3071_init takes the session handle first and
 * returns a status in the VISA convention (negative = error). Texts are
 * zero-terminated; message buffers hold 256 characters. */
#ifndef ZTQ3071_H
#define ZTQ3071_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ZtStatus;   /* same width and meaning as ViStatus */
typedef uint32_t ZtSession; /* same width as ViSession */

/* Driver-specific statuses. */
#define ZTQ3071_SHORT_RECOVER ((ZtStatus)0xBFFC0003) /* fewer readings recovered than asked */
#define ZTQ3071_ERROR_QUEUED ((ZtStatus)0xBFFC0D07)  /* instrument error queue not empty */
#define ZTQ3071_SHORT_FETCH ((ZtStatus)0xBFFC0901)   /* instrument sent fewer readings than asked */
#define ZTQ3071_BAD_ANSWER ((ZtStatus)0xBFFC0902)    /* answer could not be parsed */

ZtStatus ztq3071_init(const char* resource, int16_t idQuery, int16_t reset, ZtSession* session);
ZtStatus ztq3071_close(ZtSession vi);
ZtStatus ztq3071_reset(ZtSession vi);
/* *reopened = 1 when, since the previous call (or ztq3071_init), the driver had
 * to open the instrument's VISA resource again or saw the instrument's power-on
 * bit in its *ESR? reads: the instrument may have lost the settings the caller
 * holds. Else 0. Clears the flag; no instrument traffic. */
ZtStatus ztq3071_reopened_Q(ZtSession vi, int16_t* reopened);
ZtStatus ztq3071_dcl(ZtSession vi);
ZtStatus ztq3071_timeOut(ZtSession vi, int32_t milliseconds);
ZtStatus ztq3071_errorQueryDetect(ZtSession vi, int16_t on);
ZtStatus ztq3071_self_test(ZtSession vi, int16_t* result, char* message);
ZtStatus ztq3071_error_query(ZtSession vi, int32_t* code, char* message);
ZtStatus ztq3071_opc_Q(ZtSession vi, int16_t* complete);
ZtStatus ztq3071_readStatusByte_Q(ZtSession vi, int16_t* statusByte);
ZtStatus ztq3071_operCond_Q(ZtSession vi, int32_t* value);
ZtStatus ztq3071_quesEvent_Q(ZtSession vi, int32_t* value);
ZtStatus ztq3071_quesCond_Q(ZtSession vi, int32_t* value);
ZtStatus ztq3071_cmd(ZtSession vi, const char* command);
ZtStatus ztq3071_cmdInt(ZtSession vi, const char* header, int32_t value);
ZtStatus ztq3071_cmdReal(ZtSession vi, const char* header, double value);
ZtStatus ztq3071_cmdInt32_Q(ZtSession vi, const char* query, int32_t* value);
ZtStatus ztq3071_cmdReal64_Q(ZtSession vi, const char* query, double* value);
/* text must hold maxLength + 1 characters. */
ZtStatus ztq3071_cmdString_Q(ZtSession vi, const char* query, int32_t maxLength, char* text);
ZtStatus ztq3071_cmdInt16Arr_Q(ZtSession vi, const char* query, int32_t maxCount, int16_t* words,
                               int32_t* count);
ZtStatus ztq3071_fetc_Q(ZtSession vi, int16_t channel, int32_t count, int16_t* readings);
ZtStatus ztq3071_fetcCheck_Q(ZtSession vi, int16_t channelCode, int32_t* result, int32_t* badPoints,
                             int32_t count, int16_t* readings, int16_t* compare16);
ZtStatus ztq3071_recover_Q(ZtSession vi, int16_t channel, int32_t count, int16_t* readings,
                           int32_t* delivered);
ZtStatus ztq3071_initImm(ZtSession vi);
ZtStatus ztq3071_trigStarImm(ZtSession vi);
ZtStatus ztq3071_armStarImm(ZtSession vi);
ZtStatus ztq3071_abor(ZtSession vi);
ZtStatus ztq3071_calZero(ZtSession vi, int16_t channel, int32_t points, double period, int16_t mode);
ZtStatus ztq3071_memBattStat(ZtSession vi, int16_t state);
ZtStatus ztq3071_memBattStat_Q(ZtSession vi, int16_t* state);
ZtStatus ztq3071_disableHighSpeed(ZtSession vi, int32_t mode);
ZtStatus ztq3071_HighSpeedStatus(ZtSession vi, int32_t* flags);
ZtStatus ztq3071_A24(ZtSession vi, int32_t* address);
ZtStatus ztq3071_2210time(ZtSession vi, double* seconds);
ZtStatus ztq3071_maxMin(ZtSession vi, int16_t channel, double* maximum, double* maximumTime,
                        double* minimum, double* minimumTime);

#ifdef __cplusplus
}
#endif

#endif
