// The simulator through libvisa over both of its ports: what a VXI-11 link
// reads of a full memory (sent from the shared block text, piece by piece)
// must be byte for byte what the raw socket sends.
#include "support/live_support.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ViStatus Write(ViSession s, const std::string& text) {
    ViUInt32 n = 0;
    return viWrite(s, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
}

// viReads of `piece` bytes until one ends on END or the count runs out; the
// status of the last in `st`.
std::string ReadAll(ViSession s, std::size_t total, std::size_t piece, ViStatus& st) {
    std::string out;
    std::string buf(piece, '\0');
    do {
        ViUInt32 n = 0;
        const std::size_t ask = std::min(piece, total - out.size());
        st = viRead(s, reinterpret_cast<ViPBuf>(buf.data()), static_cast<ViUInt32>(ask), &n);
        out.append(buf.data(), n);
        if (st < VI_SUCCESS || n == 0) break;
    } while (st == VI_SUCCESS_MAX_CNT && out.size() < total);
    return out;
}

}  // namespace

TEST(SimVisa, AFullMemoryFetchOverVxi11GivesTheRawSocketsBytes) {
    CSimulatorProcess sim({"--vxi11-port", "0"});
    ASSERT_TRUE(sim.Running()) << sim.StartLine();
    ASSERT_NE(sim.Vxi11Port(), 0) << sim.StartLine();
    CResourceTable table({"VXI0::25::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port())});
    ViSession rm = VI_NULL, raw = VI_NULL, vxi11 = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, ("TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET").c_str(), VI_NULL, 0, &raw),
              VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, "VXI0::25::INSTR", VI_NULL, 0, &vxi11), VI_SUCCESS);
    for (ViSession s : {raw, vxi11}) viSetAttribute(s, VI_ATTR_TMO_VALUE, 20000);
    ASSERT_EQ(Write(raw, "FORM PACK;:SENS:SWE:POIN 524288;:INIT;*OPC?\n"), VI_SUCCESS);
    ViStatus st;
    ASSERT_EQ(ReadAll(raw, 2, 2, st), "1\n");

    // Three blocks in one answer, larger than libvisa's read-ahead, so that
    // the device_reads start and end inside the shared blocks.
    const std::string query = "FETC1?;FETC2?;FETC1?\n";
    const std::size_t size = 3 * (9 + 1048576) + 3;
    ASSERT_EQ(Write(raw, query), VI_SUCCESS);
    const std::string expected = ReadAll(raw, size, size, st);
    ASSERT_EQ(expected.size(), size);
    ASSERT_EQ(expected.substr(0, 9), "#71048576");
    struct {
        const char* what;
        std::size_t piece;
    } const reads[] = {
        {"in one read", 4u << 20},
        {"in reads of 64 KiB", 65536},
        {"in reads of an odd count", 99991},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(Write(vxi11, query), VI_SUCCESS);
        const std::string got = ReadAll(vxi11, 4u << 20, r.piece, st);
        EXPECT_EQ(st, VI_SUCCESS) << "the answer's last byte carries END";
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the readings over VXI-11 differ from those over the raw socket";
    }
    viClose(vxi11);
    viClose(raw);
    viClose(rm);
}
