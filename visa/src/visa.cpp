// The VISA operations: resource manager sessions, find lists and instrument
// sessions over a transport (a raw socket or a VXI-11 link).
#include "internal.h"
#include "transport.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

using namespace ztvisa;

namespace {

// Implements the C entry points of VISA on numeric handles: a call turns its handle into a
// shared_ptr by way of the global object map, checks the kind, and then works without the map's
// lock. viOpenDefaultRM loads the resource table, viOpen resolves a name against it and connects a
// transport, and the I/O calls run that transport under the instrument's own mutex with a snapshot
// of its attributes. viClose takes objects out of the map first and ends their connections
// afterwards, while a call still running keeps its object alive through its own reference. The I/O
// calls turn std::bad_alloc into VI_ERROR_ALLOC, so that it does not cross the C boundary.
constexpr ViUInt32 kDefaultTimeoutMs = 2000;
// Floor for connecting: an openTimeout of 0 still allows 2000 ms, while 5000 stays 5000. The wait
// for a VXI-11 device lock gets the caller's openTimeout without this floor.
constexpr ViUInt32 kMinConnectTimeoutMs = 2000;

// lookupAs trusts this tag for its unchecked cast, so each subclass of Object must pass its own
// value to the constructor.
enum class Kind { ResourceManager, FindList, Instrument };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    ViObject id = 0;
    ViObject rm = 0;  // owning resource manager session (0 for a resource manager)
};

// The table is filled before the object is registered and only read afterwards, so concurrent
// viOpen and viFindRsrc calls use it without a lock.
struct ResourceManager : Object {
    ResourceManager() : Object(Kind::ResourceManager) {}
    std::vector<TableEntry> table;
};

// A search result with its names copied out of the table. `next` is the index of the name
// viFindNext hands out next; the mutex keeps two threads that walk one list from getting the same
// name.
struct FindList : Object {
    FindList() : Object(Kind::FindList) {}
    std::mutex mutex;
    std::vector<std::string> names;
    size_t next = 0;
};

// One open session, with two kinds of state under different rules. The attributes are atomics that
// may change at any time, whereas the transport belongs to whoever holds `io`. An operation holds
// `io` to its end, so I/O calls on one session run one after another.
struct Instrument : Object {
    Instrument() : Object(Kind::Instrument) {}

    // Fixed at open.
    std::string name;       // canonical descriptor
    std::string rclass;     // "INSTR" or "SOCKET"
    TableEntry entry;       // the table's values (alias) or host and port (socket)
    ViUInt16 board = 0;

    // Attributes; atomic so that a get or set never waits for I/O in progress.
    std::atomic<ViUInt32> timeout{kDefaultTimeoutMs};
    std::atomic<ViUInt8> termChar{'\n'};
    std::atomic<bool> termCharEnabled{false};
    std::atomic<bool> sendEnd{true};
    std::atomic<bool> suppressEnd{false};

    // The connection, used with `io` held; null once closed.
    std::mutex io;
    std::unique_ptr<Transport> transport;

    // Copies the attributes into a plain struct that one operation keeps to its end, so a
    // viSetAttribute during a wait takes effect from the next operation. The four loads are
    // separate: a set running at the same moment may be seen for one attribute and not yet for
    // another.
    IoOptions options() const {
        IoOptions o;
        o.timeoutMs = timeout.load();
        o.termEnabled = termCharEnabled.load();
        o.termChar = termChar.load();
        o.sendEnd = sendEnd.load();
        return o;
    }
};

// Guards gObjects and gNextId. It is held for work on the map only, never during I/O, so a read
// that waits does not hold up other sessions or viClose.
std::mutex gObjectsMutex;
// Holds one reference for each open handle. lookup() hands out further ones, so an object is
// destroyed only when the last call using it has finished.
std::map<ViObject, std::shared_ptr<Object>> gObjects;
ViObject gNextId = 1;

// Picks the handle under the same lock that inserts it, so two threads cannot get the same number.
// The loop matters once the counter has wrapped: it steps over VI_NULL and over handles still
// open. With gNextId at 5 and handle 5 in use, the object gets 6 and gNextId becomes 7. Other
// threads can find the object as soon as this returns.
ViObject registerObject(std::shared_ptr<Object> obj) {
    std::lock_guard<std::mutex> lock(gObjectsMutex);
    while (gNextId == VI_NULL || gObjects.count(gNextId)) ++gNextId;
    obj->id = gNextId++;
    gObjects[obj->id] = obj;
    return obj->id;
}

// The shared_ptr is copied while the map is locked, so a viClose in another thread cannot destroy
// the object under the caller. Null means that the handle was never given out or is closed.
std::shared_ptr<Object> lookup(ViObject id) {
    std::lock_guard<std::mutex> lock(gObjectsMutex);
    auto it = gObjects.find(id);
    return it == gObjects.end() ? nullptr : it->second;
}

// Gives null for an unknown handle and also for one of another kind, so callers answer
// VI_ERROR_INV_OBJECT to both. `T` must be the struct whose constructor sets `kind`.
template <class T>
std::shared_ptr<T> lookupAs(ViObject id, Kind kind) {
    std::shared_ptr<Object> obj = lookup(id);
    if (!obj || obj->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(obj);
}

// Ends the connection. A call waiting in another thread is woken first; a
// VXI-11 link is destroyed when idle (the server drops it with the connection
// otherwise).
void shutDown(Instrument &inst) {
    // If the lock is free, no call is using the connection and it can go at once. Otherwise
    // waiting for the lock could take the other call's whole time-out, so that call is interrupted
    // first and the lock awaited after.
    std::unique_lock<std::mutex> lock(inst.io, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Only the closing thread replaces the pointer, so it may be read here.
        if (inst.transport) inst.transport->interrupt();
        lock.lock();
    }
    // A read or write that had found the session before it left the map, and was queued for `io`,
    // now sees null and returns VI_ERROR_CONN_LOST.
    inst.transport.reset();
}

// ---- Attributes ----

ViStatus putString(void *out, const std::string &s) {
    char *dst = static_cast<char *>(out);
    // Leaves room for the terminator. The caller's buffer must offer VI_FIND_BUFLEN bytes, since
    // no size is passed in; a longer string is cut without an error.
    size_t n = s.size() < VI_FIND_BUFLEN - 1 ? s.size() : VI_FIND_BUFLEN - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
    return VI_SUCCESS;
}

// Writes exactly sizeof(T) bytes into the caller's memory, so the type named at each call must
// have the width of that attribute. memcpy makes no demand on the alignment of `out`.
template <class T>
ViStatus put(void *out, T value) {
    std::memcpy(out, &value, sizeof value);
    return VI_SUCCESS;
}

// Reads open-time fields and atomics without taking `io`, so it answers at once while a read is
// waiting. Where the resource lacks an attribute, `out` stays untouched; setInstrumentAttribute
// uses this to learn whether an attribute exists.
ViStatus getInstrumentAttribute(Instrument &inst, ViAttr attr, void *out) {
    const TableEntry &e = inst.entry;
    bool socket = inst.rclass == "SOCKET";
    switch (attr) {
    case VI_ATTR_RSRC_NAME: return putString(out, inst.name);
    case VI_ATTR_RSRC_CLASS: return putString(out, inst.rclass);
    case VI_ATTR_INTF_TYPE: return put<ViUInt16>(out, e.intf);
    case VI_ATTR_INTF_NUM: return put<ViUInt16>(out, inst.board);
    case VI_ATTR_TMO_VALUE: return put<ViUInt32>(out, inst.timeout.load());
    case VI_ATTR_TERMCHAR: return put<ViUInt8>(out, inst.termChar.load());
    case VI_ATTR_TERMCHAR_EN: return put<ViBoolean>(out, inst.termCharEnabled.load() ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SEND_END_EN: return put<ViBoolean>(out, inst.sendEnd.load() ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SUPPRESS_END_EN: return put<ViBoolean>(out, inst.suppressEnd.load() ? VI_TRUE : VI_FALSE);
    case VI_ATTR_MANF_ID:
        // Empty when the resource has no such value, which is reported as unsupported rather than
        // as 0. Model, slot and logical address below follow the same rule.
        if (!e.manf) return VI_ERROR_NSUP_ATTR;
        return put<ViUInt16>(out, *e.manf);
    case VI_ATTR_MODEL_CODE:
        if (!e.model) return VI_ERROR_NSUP_ATTR;
        return put<ViUInt16>(out, *e.model);
    case VI_ATTR_SLOT:
        if (!e.slot) return VI_ERROR_NSUP_ATTR;
        return put<ViInt16>(out, *e.slot);
    case VI_ATTR_VXI_LA:
        if (!e.la) return VI_ERROR_NSUP_ATTR;
        return put<ViInt16>(out, *e.la);
    case VI_ATTR_TCPIP_ADDR:
        // An INSTR alias of a raw socket also has a host in its entry, but does not report it
        // here: the address belongs to SOCKET resources and VXI-11 links.
        if (!socket && !e.vxi11) return VI_ERROR_NSUP_ATTR;
        return putString(out, e.host);
    case VI_ATTR_TCPIP_DEVICE_NAME:
        if (!e.vxi11) return VI_ERROR_NSUP_ATTR;
        return putString(out, e.device);
    case VI_ATTR_TCPIP_PORT:
        if (!socket) return VI_ERROR_NSUP_ATTR;
        return put<ViUInt16>(out, e.port);
    default: return VI_ERROR_NSUP_ATTR;
    }
}

// Checks a value before storing it, so a refused one leaves the attribute as it was.
ViStatus setInstrumentAttribute(Instrument &inst, ViAttr attr, ViAttrState value) {
    // Takes VI_TRUE and VI_FALSE and nothing else: a value of 2 is refused, not read as true.
    auto boolean = [&](std::atomic<bool> &target) -> ViStatus {
        if (value != VI_TRUE && value != VI_FALSE) return VI_ERROR_NSUP_ATTR_STATE;
        target = value == VI_TRUE;
        return VI_SUCCESS;
    };
    switch (attr) {
    case VI_ATTR_TMO_VALUE:
        // Where ViAttrState has 64 bits, the cast below would otherwise cut 0x100000001 to a
        // time-out of 1 ms.
        if (value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
        inst.timeout = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        // Without this test 0x10A would be cut to 0x0A and quietly become a line feed.
        if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
        inst.termChar = static_cast<ViUInt8>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN: return boolean(inst.termCharEnabled);
    case VI_ATTR_SEND_END_EN: return boolean(inst.sendEnd);
    case VI_ATTR_SUPPRESS_END_EN: return boolean(inst.suppressEnd);
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_PORT:
    case VI_ATTR_TCPIP_DEVICE_NAME:
        return VI_ERROR_ATTR_READONLY;
    case VI_ATTR_MANF_ID:
    case VI_ATTR_MODEL_CODE:
    case VI_ATTR_SLOT:
    case VI_ATTR_VXI_LA: {
        // The four attributes handled here are 16 bits wide, so this one variable can receive each
        // of them. Its value is dropped; only the status counts.
        ViUInt16 current;  // read-only where the resource has it at all
        return getInstrumentAttribute(inst, attr, &current) == VI_SUCCESS ? VI_ERROR_ATTR_READONLY
                                                                           : VI_ERROR_NSUP_ATTR;
    }
    default: return VI_ERROR_NSUP_ATTR;
    }
}

// Folds case as loadTable does when it looks for duplicates. The casts matter because tolower is
// undefined for a negative char.
bool iequal(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A std::string cannot be built from a null pointer, which statusName gives for an unknown status.
std::string nameOf(ViStatus st) {
    const char *name = statusName(st);
    return name ? name : "error";
}

// Makes the descriptor buffer optional for the find calls, which go on with the search as usual
// when it is null.
void copyName(ViChar *dst, const std::string &name) {
    if (dst) putString(dst, name);
}

// What a descriptor names: the table's entry, a VXI-11 instrument on a host,
// or a socket. VI_ERROR_INV_RSRC_NAME when it does not parse,
// VI_ERROR_RSRC_NFOUND when it names nothing this library can reach.
ViStatus resolve(const ResourceManager &rm, const char *name, TableEntry &out) {
    // Looks one byte past the limit and no further: a result of kMaxDescriptor + 1 means too long,
    // however long the name really is.
    size_t len = strnlen(name, kMaxDescriptor + 1);
    if (len > kMaxDescriptor) return VI_ERROR_INV_RSRC_NAME;
    std::optional<Descriptor> d = parseDescriptor(std::string_view(name, len));
    if (!d) return VI_ERROR_INV_RSRC_NAME;
    std::string canonical = d->canonical();
    const TableEntry *entry = nullptr;
    // The loop does not stop at a match, but at most one entry can match, since loadTable refuses
    // names that differ only in case.
    for (const TableEntry &t : rm.table)
        if (iequal(t.canonical, canonical)) entry = &t;
    // The table wins over what the descriptor says by itself: a listed TCPIP name leads to the
    // endpoint in the table, not to the host written in the name.
    if (entry) {
        out = *entry;
        out.alias = true;
        return VI_SUCCESS;
    }
    // From here `out` is filled from the descriptor alone. When neither case below applies it
    // stays partly filled, and both callers drop it on a failure status.
    out = TableEntry{};
    out.desc = *d;
    out.canonical = canonical;
    out.host = d->fields[0];
    out.intf = VI_INTF_TCPIP;
    if (d->prefix == "TCPIP" && d->rclass == "INSTR") {
        // VXI-11 on the host, the port from its portmapper.
        out.vxi11 = true;
        out.device = d->fields[1];
        return VI_SUCCESS;
    }
    if (d->isSocket()) {
        // Counts on parseDescriptor having accepted only a decimal port up to 65535, because the
        // cast would cut a larger one.
        out.port = static_cast<uint16_t>(std::stoul(d->fields[1]));
        return VI_SUCCESS;
    }
    return VI_ERROR_RSRC_NFOUND;
}

}  // namespace

extern "C" {

// Each call makes a separate resource manager with its own table, read afresh, so a changed file
// is seen by the next one opened. A table that cannot be read does not fail the call: the reason
// goes to stderr and descriptors that name a host still resolve.
ViStatus viOpenDefaultRM(ViPSession vi) {
    if (!vi) return VI_ERROR_INV_PARAMETER;
    *vi = VI_NULL;
    traceConfigure(std::getenv("ZTVISA_TRACE"));
    try {
        auto rm = std::make_shared<ResourceManager>();
        // An unset variable gives null, which loadTable answers with an empty table and no
        // message.
        rm->table = loadTable(std::getenv("ZTVISA_RESOURCES"), stderr);
        *vi = registerObject(rm);
        traceNote(*vi, "open default resource manager, " + std::to_string(rm->table.size()) + " table resources");
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Searches the table only, so a host that viOpen could reach by its TCPIP descriptor is not found
// unless listed. Without `findList` the count and the first match are still returned, but no list
// is registered and the other matches cannot be fetched.
ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList findList, ViPUInt32 retCount,
                    ViChar instrDesc[]) {
    if (findList) *findList = VI_NULL;
    if (retCount) *retCount = 0;
    auto rm = lookupAs<ResourceManager>(sesn, Kind::ResourceManager);
    if (!rm) return VI_ERROR_INV_OBJECT;
    if (!expr) return VI_ERROR_INV_EXPR;
    try {
        std::optional<Expression> e = Expression::compile(std::string_view(expr, strnlen(expr, kMaxDescriptor + 1)));
        if (!e) return VI_ERROR_INV_EXPR;
        auto list = std::make_shared<FindList>();
        for (const TableEntry &entry : rm->table)
            if (e->matches(entry.canonical)) list->names.push_back(entry.canonical);
        if (list->names.empty()) return VI_ERROR_RSRC_NFOUND;
        copyName(instrDesc, list->names[0]);
        // Index 0 has just been handed out. With three matches viFindNext gives indexes 1 and 2
        // and then VI_ERROR_RSRC_NFOUND.
        list->next = 1;
        if (retCount) *retCount = static_cast<ViUInt32>(list->names.size());
        if (findList) {
            list->rm = rm->id;
            *findList = registerObject(list);
        }
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Reaching the end does not close the list: further calls repeat VI_ERROR_RSRC_NFOUND until
// viClose takes the handle.
ViStatus viFindNext(ViFindList findList, ViChar instrDesc[]) {
    auto list = lookupAs<FindList>(findList, Kind::FindList);
    if (!list) return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> lock(list->mutex);
    if (list->next >= list->names.size()) return VI_ERROR_RSRC_NFOUND;
    copyName(instrDesc, list->names[list->next++]);
    return VI_SUCCESS;
}

// Checks the arguments, resolves the name, connects, and only then registers, so a handle is given
// out only for a session that got its connection. A failed open leaves `*vi` at VI_NULL and
// nothing to close.
ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViPSession vi) {
    if (vi) *vi = VI_NULL;
    auto rm = lookupAs<ResourceManager>(sesn, Kind::ResourceManager);
    if (!rm) return VI_ERROR_INV_OBJECT;
    if (!vi) return VI_ERROR_INV_PARAMETER;
    if (!name) return VI_ERROR_INV_RSRC_NAME;
    // The first test catches bits outside the three flags, the second both lock types at once; a
    // mode of 0 passes.
    if ((mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG)) != 0 ||
        ((mode & VI_EXCLUSIVE_LOCK) && (mode & VI_SHARED_LOCK)))
        return VI_ERROR_INV_ACC_MODE;
    try {
        auto inst = std::make_shared<Instrument>();
        ViStatus found = resolve(*rm, name, inst->entry);
        if (found != VI_SUCCESS) return found;
        const std::string &canonical = inst->entry.canonical;
        inst->name = canonical;
        inst->rclass = inst->entry.desc.rclass;
        inst->board = static_cast<ViUInt16>(inst->entry.desc.board);
        // INSTR aliases of raw sockets are message-based instruments: a read ends
        // on the line feed by default and viWrite sends END as a line feed.
        bool messageBased = inst->entry.alias && !inst->entry.vxi11 && inst->rclass == "INSTR";
        inst->termCharEnabled = messageBased;

        ViUInt32 connectTimeout = openTimeout > kMinConnectTimeoutMs ? openTimeout : kMinConnectTimeoutMs;
        ViStatus st;
        if (inst->entry.vxi11) {
            // END marks the end of every message: no line feed added, reads end on END.
            inst->termCharEnabled = false;
            bool lock = (mode & VI_EXCLUSIVE_LOCK) != 0;
            st = openVxi11Transport(inst->entry, lock, connectTimeout, openTimeout, inst->transport);
        } else {
            st = openSocketTransport(inst->entry, messageBased, connectTimeout, inst->transport);
        }
        // The session has no handle yet, so the failure is traced under the resource manager's.
        // Returning drops the last reference to `inst`.
        if (st != VI_SUCCESS) {
            traceNote(sesn, "open \"" + canonical + "\" failed: " + inst->entry.host + ":" +
                                std::to_string(inst->entry.port) + " " + nameOf(st));
            return st;
        }
        // Must come before registration: once the handle is in the map, a viClose of the resource
        // manager finds its sessions by this field.
        inst->rm = rm->id;
        *vi = registerObject(inst);
        inst->transport->traceId = *vi;
        traceNote(*vi, "open \"" + inst->name + "\" at " + (inst->entry.vxi11 ? "vxi11://" : "") + inst->entry.host +
                           ":" + std::to_string(inst->entry.port) + (inst->entry.vxi11 ? "/" + inst->entry.device : ""));
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Takes the handles out under the map's lock and ends the connections after releasing it, because
// shutDown may have to wait for a running call. Closing a resource manager also closes the
// sessions and find lists opened through it. A second close of the same handle gives
// VI_ERROR_INV_OBJECT.
ViStatus viClose(ViObject vi) {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
    // Keeps the erased objects alive beyond the locked block, so none is destroyed while the map
    // is locked.
    std::vector<std::shared_ptr<Object>> closing;
    {
        std::lock_guard<std::mutex> lock(gObjectsMutex);
        auto it = gObjects.find(vi);
        if (it == gObjects.end()) return VI_ERROR_INV_OBJECT;
        closing.push_back(it->second);
        gObjects.erase(it);
        if (closing.front()->kind == Kind::ResourceManager) {
            for (auto child = gObjects.begin(); child != gObjects.end();) {
                if (child->second->rm == vi) {
                    closing.push_back(child->second);
                    // erase() gives the next position; stepping on from the erased one would be
                    // undefined.
                    child = gObjects.erase(child);
                } else {
                    ++child;
                }
            }
        }
    }
    for (auto &obj : closing) {
        if (obj->kind == Kind::Instrument) {
            shutDown(static_cast<Instrument &>(*obj));
            traceNote(obj->id, "close");
        }
    }
    return VI_SUCCESS;
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    std::shared_ptr<Object> obj = lookup(vi);
    if (!obj) return VI_ERROR_INV_OBJECT;
    if (!attrValue) return VI_ERROR_INV_PARAMETER;
    if (obj->kind == Kind::Instrument) return getInstrumentAttribute(static_cast<Instrument &>(*obj), attrName, attrValue);
    if (obj->kind == Kind::ResourceManager && attrName == VI_ATTR_RSRC_NAME) return putString(attrValue, "");
    return VI_ERROR_NSUP_ATTR;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    std::shared_ptr<Object> obj = lookup(vi);
    if (!obj) return VI_ERROR_INV_OBJECT;
    if (obj->kind == Kind::Instrument)
        return setInstrumentAttribute(static_cast<Instrument &>(*obj), attrName, attrValue);
    return attrName == VI_ATTR_RSRC_NAME ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
}

// The text is written before `vi` is checked, so the caller gets a description even along with
// VI_ERROR_INV_OBJECT. VI_NULL is accepted, which lets a failed viOpen be explained although it
// gave no handle.
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    const char *text = statusText(status);
    ViStatus result = VI_SUCCESS;
    char unknown[64];
    if (!text) {
        // The cast shows the bit pattern of a negative status: -1 reads 0xFFFFFFFF.
        std::snprintf(unknown, sizeof unknown, "Unknown status value 0x%08X.", static_cast<unsigned>(status));
        text = unknown;
        result = VI_WARN_UNKNOWN_STATUS;
    }
    if (!desc) return VI_ERROR_INV_PARAMETER;
    putString(desc, text);
    if (vi != VI_NULL && !lookup(vi)) return VI_ERROR_INV_OBJECT;
    return result;
}

// A write that stops early reports both the error and, in `retCnt`, how many of the caller's bytes
// went out, so the caller can tell a partial message from one never started.
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    if (!buf && cnt > 0) return VI_ERROR_INV_PARAMETER;
    try {
        std::lock_guard<std::mutex> lock(inst->io);
        // Null when a viClose got `io` first while this call was waiting for it.
        if (!inst->transport) return VI_ERROR_CONN_LOST;
        size_t sent = 0;
        ViStatus st = inst->transport->write(buf, cnt, inst->options(), sent);
        traceIo(vi, "write", buf, sent, false, st);
        if (retCnt) *retCnt = static_cast<ViUInt32>(sent < cnt ? sent : cnt);
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// `retCnt` is set on failure too: after a time-out it tells how much of `buf` holds received data.
// On a raw socket the success status says why the read ended, on the termination character or on
// the full count.
ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    if (!buf && cnt > 0) return VI_ERROR_INV_PARAMETER;
    try {
        std::lock_guard<std::mutex> lock(inst->io);
        if (!inst->transport) return VI_ERROR_CONN_LOST;
        size_t got = 0;
        ViStatus st = inst->transport->read(buf, cnt, inst->options(), got);
        traceIo(vi, "read", buf, got, true, st);
        if (retCnt) *retCnt = static_cast<ViUInt32>(got);
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// On a raw socket this replaces the connection, while the handle and the attributes stay. If the
// new connection fails, later reads and writes give VI_ERROR_CONN_LOST until the session is opened
// again.
ViStatus viClear(ViSession vi) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    try {
        std::lock_guard<std::mutex> lock(inst->io);
        ViStatus st = inst->transport ? inst->transport->clear(inst->options()) : VI_ERROR_CONN_LOST;
        traceNote(vi, st == VI_SUCCESS ? std::string("clear") : "clear -> " + nameOf(st));
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Takes `io` when it has input to drop, so it then waits for an operation in progress. A mask
// without an input bit of the low-level buffer is checked and succeeds with nothing done.
ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    constexpr ViUInt16 known = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD |
                               VI_IO_IN_BUF | VI_IO_OUT_BUF | VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;
    if (mask == 0 || (mask & ~known) != 0) return VI_ERROR_INV_MASK;
    // Flushing and discarding the same buffer in one call contradict each other; bits of different
    // buffers may be combined.
    if ((mask & VI_READ_BUF) && (mask & VI_READ_BUF_DISCARD)) return VI_ERROR_INV_MASK;
    if ((mask & VI_WRITE_BUF) && (mask & VI_WRITE_BUF_DISCARD)) return VI_ERROR_INV_MASK;
    // Writes go out at once, so there is never output to flush; the input
    // buffer holds bytes received beyond the last read's end.
    if (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) {
        std::lock_guard<std::mutex> lock(inst->io);
        if (inst->transport) inst->transport->discardBuffered();
    }
    return VI_SUCCESS;
}

// A raw socket has no separate status channel: its transport sends a query and parses the answer
// line. Holding `io` across both keeps another call on this session from taking that answer.
ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    if (!status) return VI_ERROR_INV_PARAMETER;
    try {
        std::lock_guard<std::mutex> lock(inst->io);
        ViStatus st = inst->transport ? inst->transport->readStb(inst->options(), *status) : VI_ERROR_CONN_LOST;
        traceNote(vi, st == VI_SUCCESS ? "read status byte " + std::to_string(*status) : "read status byte -> " + nameOf(st));
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Raw sockets answer VI_ERROR_NSUP_OPER, so only a VXI-11 link can grant a lock. The wait follows
// this call's `timeout`, not the session's attribute, and `io` is held meanwhile, so other I/O on
// the session waits too.
ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    if (lockType != VI_EXCLUSIVE_LOCK && lockType != VI_SHARED_LOCK) return VI_ERROR_INV_ACC_MODE;
    (void)requestedKey;
    try {
        std::lock_guard<std::mutex> lock(inst->io);
        ViStatus st = inst->transport ? inst->transport->lock(lockType, timeout) : VI_ERROR_CONN_LOST;
        traceNote(vi, st == VI_SUCCESS ? std::string("lock") : "lock -> " + nameOf(st));
        if (st == VI_SUCCESS && accessKey) accessKey[0] = '\0';
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

ViStatus viUnlock(ViSession vi) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    try {
        std::lock_guard<std::mutex> lock(inst->io);
        ViStatus st = inst->transport ? inst->transport->unlock() : VI_ERROR_CONN_LOST;
        traceNote(vi, st == VI_SUCCESS ? std::string("unlock") : "unlock -> " + nameOf(st));
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Goes through the same resolve() as viOpen but connects to nothing, so success says that the name
// is understood, not that the instrument answers. Each output may be null, and none is written on
// failure.
ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum,
                       ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
    auto rm = lookupAs<ResourceManager>(rmSesn, Kind::ResourceManager);
    if (!rm) return VI_ERROR_INV_OBJECT;
    if (!rsrcName) return VI_ERROR_INV_RSRC_NAME;
    try {
        TableEntry entry;
        ViStatus st = resolve(*rm, rsrcName, entry);
        if (st != VI_SUCCESS) return st;
        if (intfType) *intfType = entry.intf;
        if (intfNum) *intfNum = static_cast<ViUInt16>(entry.desc.board);
        if (rsrcClass) putString(rsrcClass, entry.desc.rclass);
        if (expandedUnaliasedName) putString(expandedUnaliasedName, entry.canonical);
        // No VISA aliases here: the table's names are the resources' own.
        if (aliasIfExists) aliasIfExists[0] = '\0';
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum) {
    return viParseRsrcEx(rmSesn, rsrcName, intfType, intfNum, VI_NULL, VI_NULL, VI_NULL);
}

// No events are ever enabled: disabling one is a no-op, and there is nothing
// to discard.
namespace {
// Checks the session first, then the event type, then the mechanism, so all three event calls
// report the same error for the same arguments. A type passes by its upper 16 bits: 0x3FFF200B is
// accepted and 0x00000001 is not. A mechanism is VI_ALL_MECH or a non-empty set of the three
// flags.
ViStatus checkEventCall(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    if (!lookupAs<Instrument>(vi, Kind::Instrument)) return VI_ERROR_INV_OBJECT;
    if (eventType != VI_ALL_ENABLED_EVENTS && (eventType & 0xFFFF0000u) != 0x3FFF0000u &&
        (eventType & 0xFFFF0000u) != 0xBFFF0000u)
        return VI_ERROR_INV_EVENT;
    if (mechanism != VI_ALL_MECH && (mechanism == 0 || (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) != 0))
        return VI_ERROR_INV_MECH;
    return VI_SUCCESS;
}
}  // namespace

ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    ViStatus st = checkEventCall(vi, eventType, mechanism);
    return st != VI_SUCCESS ? st : VI_SUCCESS_EVENT_DIS;
}

ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    ViStatus st = checkEventCall(vi, eventType, mechanism);
    return st != VI_SUCCESS ? st : VI_SUCCESS_QUEUE_EMPTY;
}

ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViEventFilter context) {
    (void)context;
    // Argument errors come first, so a wrong session or mechanism is still named as such.
    ViStatus st = checkEventCall(vi, eventType, mechanism);
    return st != VI_SUCCESS ? st : VI_ERROR_INV_EVENT;  // no event is supported
}

}  // extern "C"
