/* A VISA library with a scripted instrument behind it, for what a real VISA
 * reports when a connection breaks around a write: the test says how the next
 * write of a given message fails (its status, the count it reports, and
 * whether the message reached the instrument all the same), and asks how many
 * times each message arrived. The instrument answers a message holding a query with "1", *ESR?
 * with its event register (read clears it), *STB? with its status byte (bit 2:
 * the error queue holds entries), SYST:ERR? with its oldest entry, and takes a
 * message that holds "BOGUS" as a command error (event bit 32, an entry
 * queued); *CLS clears both. A session whose connection was lost stays lost:
 * the caller opens a new one.
 *
 * viReadSTB behaves as the transport the test names: on a raw socket it writes
 * "*STB?" and reads the next answer in the stream, whatever it is; over VXI-11
 * it is a serial poll that may overtake the message written last (until an
 * answer was read, it sees the status from before that message). Not
 * thread-safe: one caller at a time. */
#include <stdio.h>
#include <string.h>
#include <visa.h>

#define SCRIPT_EXPORT __attribute__((visibility("default")))
/* script_visa_transport: how the resource reads its status byte. */
#define SCRIPT_VISA_SOCKET 0       /* a SOCKET resource: "*STB?" in the stream */
#define SCRIPT_VISA_SOCKET_ALIAS 1 /* an INSTR resource on a raw socket: the same */
#define SCRIPT_VISA_VXI11 2        /* an INSTR resource: a serial poll of its own */
#define SCRIPT_VISA_NO_STB 3       /* an INSTR resource whose VISA refuses viReadSTB */
#define MAX_LOG 64
#define MAX_TEXT 64

static char g_log[MAX_LOG][MAX_TEXT];
static int g_logged = 0;
static char g_answer[4 * MAX_TEXT];
static size_t g_answerLength = 0, g_answerAt = 0;
static unsigned g_events = 0;
static ViSession g_current = 0, g_next = 100;
static int g_lost = 0;
static int g_termEnabled = 0;

static unsigned g_queued = 0;  /* entries in the error queue */
static int g_transport = SCRIPT_VISA_VXI11;
static unsigned g_stbBeforeLastWrite = 0;
static int g_overtaken = 0;  /* a serial poll now sees g_stbBeforeLastWrite */
static ViStatus g_failStb = VI_SUCCESS;
static int g_polls = 0;

static char g_failMessage[MAX_TEXT];
static ViStatus g_failStatus = VI_SUCCESS;
static int g_failCounted = 0, g_failDelivered = 0;

/* The next write of `message` (without its line feed) fails with `status`,
 * reporting none (0), half (1) or all (2) of its bytes as sent; `delivered`:
 * the instrument got it anyway. A lost-connection status loses the session. */
SCRIPT_EXPORT void script_visa_fail_write(const char* message, ViStatus status, int counted, int delivered) {
  snprintf(g_failMessage, sizeof g_failMessage, "%s", message);
  g_failStatus = status;
  g_failCounted = counted;
  g_failDelivered = delivered;
}

/* How many times `message` reached the instrument. */
SCRIPT_EXPORT int script_visa_delivered(const char* message) {
  int n = 0;
  for (int i = 0; i < g_logged; ++i) n += strcmp(g_log[i], message) == 0;
  return n;
}

/* How viReadSTB behaves (SCRIPT_VISA_*), until the next reset. */
SCRIPT_EXPORT void script_visa_transport(int transport) { g_transport = transport; }

/* The next viReadSTB fails with `status`; on a socket its "*STB?" went out and
 * the answer comes later. */
SCRIPT_EXPORT void script_visa_fail_status_read(ViStatus status) { g_failStb = status; }

/* How many times viReadSTB was called. */
SCRIPT_EXPORT int script_visa_polls(void) { return g_polls; }

/* The i-th message that reached the instrument since the reset, or NULL. */
SCRIPT_EXPORT const char* script_visa_message(int i) { return i >= 0 && i < g_logged ? g_log[i] : NULL; }

SCRIPT_EXPORT void script_visa_reset(void) {
  g_logged = 0;
  g_events = 0;
  g_queued = 0;
  g_transport = SCRIPT_VISA_VXI11;
  g_overtaken = 0;
  g_failStb = VI_SUCCESS;
  g_polls = 0;
  g_answerLength = g_answerAt = 0;
  g_failMessage[0] = '\0';
}

static unsigned statusByte(void) { return g_queued ? 4u : 0u; }

static void deliver(const char* message) {
  if (g_logged < MAX_LOG) snprintf(g_log[g_logged++], MAX_TEXT, "%s", message);
  if (strstr(message, "BOGUS")) {
    g_events |= 32;
    ++g_queued;
  }
  if (strstr(message, "*CLS")) g_events = g_queued = 0;
  if (!strchr(message, '?')) return; /* a query, answered once the message has run */
  /* Answers queue up in order, as an instrument's output queue does. */
  if (g_answerAt == g_answerLength) g_answerLength = g_answerAt = 0;
  const size_t room = sizeof g_answer - g_answerLength;
  int k;
  if (strcmp(message, "*ESR?") == 0) {
    k = snprintf(g_answer + g_answerLength, room, "%u\n", g_events);
    g_events = 0;
  } else if (strcmp(message, "*STB?") == 0) {
    k = snprintf(g_answer + g_answerLength, room, "%u\n", statusByte());
  } else if (strcmp(message, "SYST:ERR?") == 0) {
    k = snprintf(g_answer + g_answerLength, room, g_queued ? "-113,\"Undefined header\"\n" : "0,\"No error\"\n");
    if (g_queued) --g_queued;
  } else {
    k = snprintf(g_answer + g_answerLength, room, "1\n");
  }
  if (k > 0 && (size_t)k < room) g_answerLength += (size_t)k;
}

ZTVISA_EXPORT ViStatus viOpenDefaultRM(ViPSession vi) {
  *vi = 1;
  return VI_SUCCESS;
}

ZTVISA_EXPORT ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                              ViPSession vi) {
  (void)sesn, (void)name, (void)mode, (void)timeout;
  /* A new connection: what the instrument owed went to the old one. */
  g_current = *vi = g_next++;
  g_lost = 0;
  g_answerLength = g_answerAt = 0;
  return VI_SUCCESS;
}

ZTVISA_EXPORT ViStatus viClose(ViObject vi) {
  (void)vi;
  return VI_SUCCESS;
}

ZTVISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
  (void)vi;
  if (attrName == VI_ATTR_TERMCHAR_EN) g_termEnabled = attrValue != 0;
  return VI_SUCCESS;
}

ZTVISA_EXPORT ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  *retCnt = 0;
  if (vi != g_current || g_lost) return VI_ERROR_CONN_LOST;
  char message[MAX_TEXT];
  size_t n = cnt < MAX_TEXT - 1 ? cnt : MAX_TEXT - 1;
  memcpy(message, buf, n);
  message[n] = '\0';
  if (n > 0 && message[n - 1] == '\n') message[n - 1] = '\0';
  if (g_failMessage[0] && strcmp(message, g_failMessage) == 0) {
    g_failMessage[0] = '\0';
    if (g_failDelivered) deliver(message);
    *retCnt = g_failCounted == 2 ? cnt : g_failCounted == 1 ? cnt / 2 : 0;
    if (g_failStatus == VI_ERROR_CONN_LOST) g_lost = 1;
    return g_failStatus;
  }
  g_stbBeforeLastWrite = statusByte();
  g_overtaken = 1;
  deliver(message);
  *retCnt = cnt;
  return VI_SUCCESS;
}

ZTVISA_EXPORT ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  *retCnt = 0;
  if (vi != g_current || g_lost) return VI_ERROR_CONN_LOST;
  if (g_answerAt >= g_answerLength) return VI_ERROR_TMO;
  g_overtaken = 0;  /* an answer came: the instrument has run the message */
  ViUInt32 n = 0;
  while (n < cnt && g_answerAt < g_answerLength) {
    char c = g_answer[g_answerAt++];
    buf[n++] = (ViByte)c;
    if (c == '\n' && g_termEnabled) {
      *retCnt = n;
      return VI_SUCCESS_TERM_CHAR;
    }
  }
  *retCnt = n;
  return g_answerAt >= g_answerLength ? VI_SUCCESS : VI_SUCCESS_MAX_CNT;
}

ZTVISA_EXPORT ViStatus viClear(ViSession vi) {
  if (vi != g_current || g_lost) return VI_ERROR_CONN_LOST;
  g_answerLength = g_answerAt = 0;
  return VI_SUCCESS;
}

ZTVISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void* attrValue) {
  (void)vi;
  if (attrName != VI_ATTR_RSRC_CLASS) return VI_ERROR_NSUP_ATTR;
  strcpy((char*)attrValue, g_transport == SCRIPT_VISA_SOCKET ? "SOCKET" : "INSTR");
  return VI_SUCCESS;
}

ZTVISA_EXPORT ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
  ++g_polls;
  if (g_transport == SCRIPT_VISA_NO_STB) return VI_ERROR_NSUP_OPER;
  if (vi != g_current || g_lost) return VI_ERROR_CONN_LOST;
  const ViStatus fail = g_failStb;
  g_failStb = VI_SUCCESS;
  if (g_transport == SCRIPT_VISA_VXI11) {
    if (fail < 0) return fail;
    *status = (ViUInt16)(g_overtaken ? g_stbBeforeLastWrite : statusByte());
    return VI_SUCCESS;
  }
  /* In the stream: the answer read is the oldest one owed, not necessarily
   * this one's. */
  deliver("*STB?");
  if (fail < 0) return fail;
  char line[MAX_TEXT];
  size_t n = 0;
  while (g_answerAt < g_answerLength && n + 1 < sizeof line) {
    char c = g_answer[g_answerAt++];
    if (c == '\n') break;
    line[n++] = c;
  }
  line[n] = '\0';
  unsigned value = 0;
  if (sscanf(line, "%u", &value) != 1 || value > 0xFFFF) return VI_ERROR_IO;
  *status = (ViUInt16)value;
  return VI_SUCCESS;
}
