/* libvisa: a stand-in VISA library.  The standard VISA C API (names, types and
 * constant values of the published VISA standard) over raw TCP sockets, with a
 * resource table that presents socket endpoints as GPIB, VXI and GPIB-VXI
 * instruments.  See visa/README.md. */
#ifndef ZTVISA_VISA_H
#define ZTVISA_VISA_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types (64-bit Linux widths) ---- */
typedef unsigned long long ViUInt64;
typedef signed long long   ViInt64;
/* Built on int rather than long, since long is 8 bytes on 64-bit Linux. With long, the counts
   written through ViPUInt32 would overrun a caller's 32-bit variable. */
typedef unsigned int       ViUInt32;
typedef signed int         ViInt32;
typedef unsigned short     ViUInt16;
typedef signed short       ViInt16;
typedef unsigned char      ViUInt8;
/* The sign is spelled out because the signedness of plain char depends on the platform. */
typedef signed char        ViInt8;
typedef char               ViChar;
typedef unsigned char      ViByte;
typedef void              *ViAddr;
typedef float              ViReal32;
typedef double             ViReal64;
/* Sixteen bits wide, unlike the C++ bool, so a one-byte bool must not receive a ViBoolean through
   a pointer. */
typedef ViUInt16           ViBoolean;

typedef ViUInt64 *ViPUInt64;
typedef ViInt64  *ViPInt64;
typedef ViUInt32 *ViPUInt32;
typedef ViInt32  *ViPInt32;
typedef ViUInt16 *ViPUInt16;
typedef ViInt16  *ViPInt16;
typedef ViUInt8  *ViPUInt8;
typedef ViInt8   *ViPInt8;
typedef ViChar   *ViPChar;
typedef ViByte   *ViPByte;
typedef ViAddr   *ViPAddr;
typedef ViReal32 *ViPReal32;
typedef ViReal64 *ViPReal64;
typedef ViBoolean *ViPBoolean;

typedef ViByte   *ViBuf;
typedef const ViByte *ViConstBuf;
/* Despite the P this is the same type as ViBuf, a plain byte pointer and not a pointer to a buffer
   pointer. ViPString and ViPRsrc below likewise equal ViString and ViRsrc. */
typedef ViByte   *ViPBuf;
typedef ViChar   *ViString;
typedef const ViChar *ViConstString;
typedef ViChar   *ViRsrc;
typedef const ViChar *ViConstRsrc;
typedef ViChar   *ViPString;
typedef ViChar   *ViPRsrc;

/* Must stay signed: errors are the negative values, so callers test status < 0. */
typedef ViInt32  ViStatus;
typedef ViStatus *ViPStatus;
/* Sessions, find lists and events all share this integer type, so viClose can take each of them,
   but the compiler cannot catch one handle passed in place of another. */
typedef ViUInt32 ViObject;
typedef ViObject *ViPObject;
typedef ViObject ViSession;
typedef ViSession *ViPSession;
typedef ViObject ViFindList;
typedef ViFindList *ViPFindList;
typedef ViUInt32 ViAttr;
/* Sixty-four bits, wide enough for a pointer on this platform. viSetAttribute takes it by value,
   so a narrower attribute is widened at the call. */
typedef ViUInt64 ViAttrState;
typedef ViAttrState *ViPAttrState;
typedef ViUInt32 ViAccessMode;
typedef ViAccessMode *ViPAccessMode;
typedef ViString ViKeyId;
typedef ViConstString ViConstKeyId;
typedef ViUInt32 ViEventType;
typedef ViUInt32 ViEventFilter;
typedef ViObject ViEvent;

#define VI_FUNC
#define _VI_FUNC
#if defined(__GNUC__)
/* Keeps the operations visible to callers even when the library is built with hidden symbols by
   default. */
#define ZTVISA_EXPORT __attribute__((visibility("default")))
#else
#define ZTVISA_EXPORT
#endif

/* ---- Basic values ---- */
#define VI_NULL            0
#define VI_TRUE            1
#define VI_FALSE           0
#define VI_TMO_IMMEDIATE   0x00000000U
/* The largest ViUInt32, so it cannot also serve as a finite timeout; VISA counts timeouts in
   milliseconds. */
#define VI_TMO_INFINITE    0xFFFFFFFFU
/* The descriptor arrays of viFindRsrc and viFindNext carry no length, so callers must supply at
   least this many characters. */
#define VI_FIND_BUFLEN     256

/* Access modes of viOpen */
#define VI_NO_LOCK         0
#define VI_EXCLUSIVE_LOCK  1
#define VI_SHARED_LOCK     2
#define VI_LOAD_CONFIG     4

/* viFlush masks */
#define VI_READ_BUF            1
/* Each flag is a separate bit and masks are joined with OR: discarding both formatted buffers is 4
   | 8 = 12. The highest flag, 128, fits the 16-bit mask of viFlush. */
#define VI_WRITE_BUF           2
#define VI_READ_BUF_DISCARD    4
#define VI_WRITE_BUF_DISCARD   8
#define VI_IO_IN_BUF           16
#define VI_IO_OUT_BUF          32
#define VI_IO_IN_BUF_DISCARD   64
#define VI_IO_OUT_BUF_DISCARD  128

/* Events: none is supported; these let callers disable and discard them. */
#define VI_ALL_ENABLED_EVENTS  0x3FFF7FFFUL
#define VI_QUEUE               1
#define VI_HNDLR               2
#define VI_SUSPEND_HNDLR       4
/* Sets every bit of the 16-bit mechanism argument, so it covers the three mechanisms above at
   once. */
#define VI_ALL_MECH            0xFFFF

/* Interface types */
#define VI_INTF_GPIB       1
#define VI_INTF_VXI        2
#define VI_INTF_GPIB_VXI   3
#define VI_INTF_ASRL       4
#define VI_INTF_PXI        5
#define VI_INTF_TCPIP      6
#define VI_INTF_USB        7

/* ---- Attributes ---- */
#define VI_ATTR_RSRC_CLASS        0xBFFF0001UL
/* The 0xBFFF prefix marks the attributes with string values; those starting with 0x3FFF hold
   numbers. The caller's buffer for viGetAttribute must suit the kind. */
#define VI_ATTR_RSRC_NAME         0xBFFF0002UL
#define VI_ATTR_SEND_END_EN       0x3FFF0016UL
#define VI_ATTR_TERMCHAR          0x3FFF0018UL
#define VI_ATTR_TMO_VALUE         0x3FFF001AUL
#define VI_ATTR_SUPPRESS_END_EN   0x3FFF0036UL
/* In VISA the character set by VI_ATTR_TERMCHAR ends a read only while this is true. */
#define VI_ATTR_TERMCHAR_EN       0x3FFF0038UL
#define VI_ATTR_VXI_LA            0x3FFF00D5UL
#define VI_ATTR_MANF_ID           0x3FFF00D9UL
#define VI_ATTR_MODEL_CODE        0x3FFF00DFUL
#define VI_ATTR_SLOT              0x3FFF00E8UL
#define VI_ATTR_INTF_TYPE         0x3FFF0171UL
#define VI_ATTR_INTF_NUM          0x3FFF0176UL
#define VI_ATTR_TCPIP_ADDR        0xBFFF0195UL
#define VI_ATTR_TCPIP_PORT        0x3FFF0197UL
#define VI_ATTR_TCPIP_DEVICE_NAME 0xBFFF0199UL

/* ---- Completion codes ---- */
#define VI_SUCCESS                ((ViStatus)0L)
/* Completion codes other than VI_SUCCESS are positive, so a test for nonzero would mistake them
   for failures. */
#define VI_SUCCESS_EVENT_DIS      ((ViStatus)0x3FFF0003L)
#define VI_SUCCESS_QUEUE_EMPTY    ((ViStatus)0x3FFF0004L)
#define VI_SUCCESS_TERM_CHAR      ((ViStatus)0x3FFF0005L)
/* From viRead this means the requested count was reached, so more of the message may be waiting
   and the caller should read on. */
#define VI_SUCCESS_MAX_CNT        ((ViStatus)0x3FFF0006L)
#define VI_WARN_NULL_OBJECT       ((ViStatus)0x3FFF0082L)
#define VI_WARN_UNKNOWN_STATUS    ((ViStatus)0x3FFF0085L)

/* ---- Errors (negative 32-bit statuses: 0xBFFFxxxx) ---- */
#define ZTVISA_ERROR_BASE         (-2147483647L - 1)
#define VI_ERROR_SYSTEM_ERROR     ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0000L))
#define VI_ERROR_INV_OBJECT       ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF000EL))
#define VI_ERROR_RSRC_LOCKED      ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF000FL))
/* Same value as VI_ERROR_INV_OBJECT, so a switch cannot have a case for both. */
#define VI_ERROR_INV_SESSION      VI_ERROR_INV_OBJECT
#define VI_ERROR_INV_EXPR         ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0010L))
#define VI_ERROR_RSRC_NFOUND      ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0011L))
#define VI_ERROR_INV_RSRC_NAME    ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0012L))
#define VI_ERROR_INV_ACC_MODE     ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0013L))
/* Worked through: -2147483648 + 1073676309 = -1073807339, whose 32 bits are 0xBFFF0015. */
#define VI_ERROR_TMO              ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0015L))
#define VI_ERROR_INV_EVENT        ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0026L))
#define VI_ERROR_INV_MECH         ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0027L))
#define VI_ERROR_NSUP_ATTR        ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF001DL))
#define VI_ERROR_NSUP_ATTR_STATE  ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF001EL))
#define VI_ERROR_ATTR_READONLY    ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF001FL))
#define VI_ERROR_ALLOC            ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF003CL))
#define VI_ERROR_INV_MASK         ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF003DL))
#define VI_ERROR_IO               ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF003EL))
#define VI_ERROR_NSUP_OPER        ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0067L))
#define VI_ERROR_RSRC_BUSY        ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0072L))
#define VI_ERROR_INV_PARAMETER    ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF0078L))
#define VI_ERROR_SESN_NLOCKED     ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF009CL))
#define VI_ERROR_CONN_LOST        ((ViStatus)(ZTVISA_ERROR_BASE + 0x3FFF00A6L))

/* ---- Operations ---- */
ZTVISA_EXPORT ViStatus viOpenDefaultRM(ViPSession vi);
/* Takes a resource manager session from viOpenDefaultRM. The first match goes to instrDesc and the
   total to retCount; viFindNext yields the others, so three matches need two further calls. The
   find list is released with viClose. */
ZTVISA_EXPORT ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList findList,
                                  ViPUInt32 retCount, ViChar instrDesc[]);
ZTVISA_EXPORT ViStatus viFindNext(ViFindList findList, ViChar instrDesc[]);
ZTVISA_EXPORT ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode,
                              ViUInt32 openTimeout, ViPSession vi);
ZTVISA_EXPORT ViStatus viClose(ViObject vi);
/* The untyped pointer hides the size written: the variable must have the exact type of the
   attribute, or neighbouring memory is overwritten. */
ZTVISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue);
ZTVISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
ZTVISA_EXPORT ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
ZTVISA_EXPORT ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
/* The data is counted, not zero-terminated. To use it as a string, ask for one byte less than the
   buffer holds and put the terminator at retCnt. */
ZTVISA_EXPORT ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
ZTVISA_EXPORT ViStatus viClear(ViSession vi);
ZTVISA_EXPORT ViStatus viFlush(ViSession vi, ViUInt16 mask);
ZTVISA_EXPORT ViStatus viReadSTB(ViSession vi, ViPUInt16 status);
ZTVISA_EXPORT ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
                              ViConstKeyId requestedKey, ViChar accessKey[]);
/* VISA counts nested locks, so each successful viLock needs its own viUnlock. */
ZTVISA_EXPORT ViStatus viUnlock(ViSession vi);
ZTVISA_EXPORT ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum);
ZTVISA_EXPORT ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                                     ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                                     ViChar aliasIfExists[]);
ZTVISA_EXPORT ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                     ViEventFilter context);
ZTVISA_EXPORT ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ZTVISA_EXPORT ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);

#ifdef __cplusplus
}
#endif

#endif /* ZTVISA_VISA_H */
