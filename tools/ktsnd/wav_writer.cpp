// WAVE files written byte by byte, sizes and chunks as the caller says.
#include "tools/ktsnd/ktsnd_writers.h"

#include "base/bytes.h"

namespace {

// Pads with spaces or truncates to exactly four bytes, so "fmt" becomes "fmt ".
void WriteId(ByteWriter *w, const std::string &id)
{
    std::string four = id;
    four.resize(4, ' ');
    w->WriteBytes(four.data(), 4);
}

// A size of -1 writes the real length. Any other size is written as given, while the full bytes
// are still written. An odd-length payload gets one pad byte that the size does not count.
void WriteChunk(ByteWriter *w, const std::string &id, const std::vector<uint8_t> &bytes, int64_t size = -1)
{
    WriteId(w, id);
    w->WriteU32((uint32_t)(size >= 0 ? size : (int64_t)bytes.size()));
    w->WriteBytes(bytes.data(), bytes.size());
    if (bytes.size() & 1)
        w->WriteU8(0);
}

}  // namespace

std::vector<uint8_t> KtWriteWav(const KtWavDesc &desc)
{
    ByteWriter fmt;
    // A blockAlign of 0 is derived: 2 channels at 16 bits give 4.
    uint16_t align = desc.blockAlign ? desc.blockAlign : (uint16_t)(desc.channels * desc.bits / 8);
    fmt.WriteU16(desc.formatTag);
    fmt.WriteU16(desc.channels);
    fmt.WriteU32(desc.rate);
    // Byte rate is rate times align, for example 44100 × 4 = 176400.
    fmt.WriteU32(desc.rate * align);
    fmt.WriteU16(align);
    fmt.WriteU16(desc.bits);
    std::vector<uint8_t> fmtBytes = fmt.Take();
    // fmtSize sets the chunk length: 16 keeps all fields, a smaller value truncates, a larger
    // value zero-pads, and a negative value gives an empty chunk.
    fmtBytes.resize((size_t)(desc.fmtSize < 0 ? 0 : desc.fmtSize), 0);

    ByteWriter w;
    WriteId(&w, "RIFF");
    // Placeholder, patched at the end once the total size is known.
    w.WriteU32(0);
    WriteId(&w, desc.form);
    if (desc.writeFmt)
        WriteChunk(&w, "fmt ", fmtBytes);
    for (const KtWavChunk &c : desc.before)
        WriteChunk(&w, c.id, c.bytes);
    if (desc.writeData)
        WriteChunk(&w, "data", desc.data, desc.dataSize);
    // A negative riffSize means the total length minus the 8 bytes of the RIFF id and size field.
    w.PatchU32(4, (uint32_t)(desc.riffSize >= 0 ? desc.riffSize : (int64_t)w.Size() - 8));
    return w.Take();
}

std::vector<uint8_t> KtRampWav(uint32_t frames)
{
    KtWavDesc d;
    d.data = KtRampPcm(2, 16, frames);
    return KtWriteWav(d);
}

// Every channel gets the frame index truncated to the sample width, so 16-bit values wrap at 65536
// and 8-bit values at 256.
std::vector<uint8_t> KtRampPcm(int channels, int bits, uint32_t frames)
{
    ByteWriter w;
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            if (bits == 16)
                w.WriteU16((uint16_t)i);
            else
                w.WriteU8((uint8_t)i);
        }
    return w.Take();
}
