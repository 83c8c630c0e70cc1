// Names and texts of the statuses this library returns.
#include "internal.h"

namespace ztvisa {

namespace {

// Turns a status code into its symbolic name or a readable sentence by a linear search of one
// constant table. Both public lookups go through find() and pass its null on, so each caller picks
// its own fallback: viStatusDesc prints the number in hex, and nameOf in visa.cpp puts "error".
// The strings are literals, so the returned pointers stay valid for the whole run and nobody frees
// them. Nothing is written here after start-up, so the lookups need no lock.
struct StatusInfo {
    ViStatus code;
    const char *name;
    const char *text;
};

// A status without a row here is reported by viStatusDesc as unknown, with VI_WARN_UNKNOWN_STATUS,
// so a new status needs a row as well as its constant. The row order matters only if two rows
// share a code: find() returns the first.
const StatusInfo kStatuses[] = {
    {VI_SUCCESS, "VI_SUCCESS", "Success."},
    {VI_SUCCESS_EVENT_DIS, "VI_SUCCESS_EVENT_DIS", "The event was already disabled."},
    {VI_SUCCESS_QUEUE_EMPTY, "VI_SUCCESS_QUEUE_EMPTY", "No event was queued."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR", "Read ended on the termination character."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT", "Read ended on the requested byte count."},
    {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT", "No object given (VI_NULL)."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS", "Status value not known to this library."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR", "Operating system error."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT", "Invalid session or object handle."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED", "Resource locked by another session."},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR", "Invalid search expression."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND", "Resource not found or not reachable."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME", "Resource descriptor does not parse."},
    {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE", "Invalid access mode."},
    {VI_ERROR_TMO, "VI_ERROR_TMO", "Time-out before the operation completed."},
    {VI_ERROR_INV_EVENT, "VI_ERROR_INV_EVENT", "Event type not supported by this resource."},
    {VI_ERROR_INV_MECH, "VI_ERROR_INV_MECH", "Invalid event mechanism."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR", "Attribute not supported by this resource."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE", "Attribute value not valid or not supported."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY", "Attribute is read-only."},
    {VI_ERROR_ALLOC, "VI_ERROR_ALLOC", "Out of memory or system resources."},
    {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK", "Invalid buffer mask."},
    {VI_ERROR_IO, "VI_ERROR_IO", "I/O error."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER", "Operation not supported by this object."},
    {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY", "Resource busy."},
    {VI_ERROR_INV_PARAMETER, "VI_ERROR_INV_PARAMETER", "Invalid parameter."},
    {VI_ERROR_SESN_NLOCKED, "VI_ERROR_SESN_NLOCKED", "The session holds no lock on the resource."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST", "Connection lost: the peer closed or reset it."},
};

// Gives a pointer into the table, not a copy; null means the code has no row.
const StatusInfo *find(ViStatus status) {
    for (const StatusInfo &s : kStatuses)
        if (s.code == status) return &s;
    return nullptr;
}

}  // namespace

const char *statusName(ViStatus status) {
    const StatusInfo *s = find(status);
    return s ? s->name : nullptr;
}

const char *statusText(ViStatus status) {
    const StatusInfo *s = find(status);
    return s ? s->text : nullptr;
}

}  // namespace ztvisa
