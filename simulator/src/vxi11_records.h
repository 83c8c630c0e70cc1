// ONC RPC over a byte stream for the VXI-11 server: records gathered from
// their fragments within a bound, and each call run through the rpcgen
// dispatchers on a transport that decodes from and encodes into memory. The
// server owns the socket, so no read waits inside the RPC library, a record
// too large is refused before it is decoded, and replies go out under the
// server's own send rules.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct svc_req;

namespace ztsim {

// Splits a stream into RPC records (record marking: a 4-byte mark per
// fragment, the high bit on the last fragment of a record).
class RecordReader {
public:
    explicit RecordReader(std::size_t maxRecord) : max_(maxRecord) {}
    // Takes n bytes; calls onRecord(record) for every record completed. False
    // when a record passes the bound: the stream cannot go on.
    template <class OnRecord>
    bool feed(const char* data, std::size_t n, OnRecord&& onRecord) {
        while (n > 0) {
            if (markBytes_ < 4) {
                mark_ = (mark_ << 8) | static_cast<unsigned char>(*data++);
                --n;
                if (++markBytes_ < 4) continue;
                fragmentLeft_ = mark_ & 0x7FFFFFFFu;
                last_ = (mark_ & 0x80000000u) != 0;
                if (record_.size() + fragmentLeft_ > max_) return false;
            }
            const std::size_t take = std::min<std::size_t>(n, fragmentLeft_);
            record_.append(data, take);
            data += take;
            n -= take;
            fragmentLeft_ -= take;
            if (fragmentLeft_ == 0) {
                markBytes_ = 0;
                mark_ = 0;
                if (last_) {
                    onRecord(record_);
                    record_.clear();
                    if (record_.capacity() > (64u << 10)) std::string().swap(record_);  // no large buffer kept idle
                }
            }
        }
        return true;
    }

private:
    std::size_t max_;
    std::string record_;
    std::uint32_t mark_ = 0;
    int markBytes_ = 0;
    std::size_t fragmentLeft_ = 0;
    bool last_ = false;
};

// One reply record as it goes out: the bytes encoded here (record mark, RPC
// reply header, results), then, for a device_read, the bytes of the answer it
// returns, sent from where they lie, and their XDR padding. One fragment.
struct ReplyRecord {
    std::string encoded;
    std::vector<std::string_view> data;  // valid until the reply is sent
    std::size_t padding = 0;             // zero bytes after data, to a multiple of 4
    bool empty() const { return encoded.empty(); }
    void clear() {
        encoded.clear();
        data.clear();
        padding = 0;
    }
    void appendTo(std::string& out) const;  // the record's bytes in one string
};

// Runs one call record through a VXI-11 program (program: the core or the
// abort channel's; 0 for either) and puts its reply record into reply
// (empty when there is none). A record that is no call gets no reply; a call
// of another program or version gets the RPC error for it.
void dispatchRecord(const std::string& record, ReplyRecord& reply, unsigned long program);

// Called by device_read while it runs, for the call of req: the data of its
// result (data_len bytes, data_val left null) are these bytes, which the
// reply sends where they lie instead of encoding a copy. They must stay valid
// until the reply is sent.
void replyDataInPlace(svc_req* req, std::vector<std::string_view> data);

}  // namespace ztsim
