// Little-endian byte reading and writing for the engine's file formats (compiled
// data, packs, save data, task state). ByteReader never reads outside its span:
// a read that does not fit fails with -1, leaves its output zeroed (or the
// empty text) and sets a sticky failure flag; once failed, every later read and
// seek fails too, so a loader may read a whole record and check Failed() once.
// ByteWriter appends to a growable buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Unaligned little-endian loads and stores on raw memory (no bounds checks).
inline uint16_t LoadU16LE(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return (uint16_t)(b[0] | (b[1] << 8));
}
inline uint32_t LoadU32LE(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
inline uint64_t LoadU64LE(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return (uint64_t)LoadU32LE(b) | ((uint64_t)LoadU32LE(b + 4) << 32);
}
inline void StoreU16LE(void *p, uint16_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
}
inline void StoreU32LE(void *p, uint32_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
    b[2] = (uint8_t)(v >> 16);
    b[3] = (uint8_t)(v >> 24);
}
inline void StoreU64LE(void *p, uint64_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    StoreU32LE(b, (uint32_t)v);
    StoreU32LE(b + 4, (uint32_t)(v >> 32));
}

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(data ? size : 0)
    {}

    size_t Size() const { return size_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool Failed() const { return failed_; }
    bool AtEnd() const { return pos_ == size_; }

    // Moves to an absolute position (pos == Size() allowed) / forward by n.
    int Seek(size_t pos)
    {
        if (failed_ || pos > size_)
            return Fail();
        pos_ = pos;
        return 0;
    }
    int Skip(size_t n)
    {
        if (!Fits(n))
            return Fail();
        pos_ += n;
        return 0;
    }

    int ReadU8(uint8_t *out) { return ReadLE(out); }
    int ReadU16(uint16_t *out) { return ReadLE(out); }
    int ReadU32(uint32_t *out) { return ReadLE(out); }
    int ReadU64(uint64_t *out) { return ReadLE(out); }
    int ReadI8(int8_t *out) { return ReadLE(out); }
    int ReadI16(int16_t *out) { return ReadLE(out); }
    int ReadI32(int32_t *out) { return ReadLE(out); }
    int ReadI64(int64_t *out) { return ReadLE(out); }
    int ReadF32(float *out)
    {
        uint32_t bits;
        int r = ReadLE(&bits);
        std::memcpy(out, &bits, 4);
        return r;
    }
    int ReadF64(double *out)
    {
        uint64_t bits;
        int r = ReadLE(&bits);
        std::memcpy(out, &bits, 8);
        return r;
    }

    // Value-returning forms: 0 on failure (check Failed()).
    uint8_t U8()
    {
        uint8_t v;
        ReadU8(&v);
        return v;
    }
    uint16_t U16()
    {
        uint16_t v;
        ReadU16(&v);
        return v;
    }
    uint32_t U32()
    {
        uint32_t v;
        ReadU32(&v);
        return v;
    }
    uint64_t U64()
    {
        uint64_t v;
        ReadU64(&v);
        return v;
    }
    int8_t I8()
    {
        int8_t v;
        ReadI8(&v);
        return v;
    }
    int16_t I16()
    {
        int16_t v;
        ReadI16(&v);
        return v;
    }
    int32_t I32()
    {
        int32_t v;
        ReadI32(&v);
        return v;
    }
    int64_t I64()
    {
        int64_t v;
        ReadI64(&v);
        return v;
    }
    double F64()
    {
        double v;
        ReadF64(&v);
        return v;
    }

    // Copies n bytes; on failure out is zero-filled (when not null).
    int ReadBytes(void *out, size_t n)
    {
        if (!Fits(n)) {
            if (out && n)
                std::memset(out, 0, n);
            return Fail();
        }
        if (n)
            std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return 0;
    }

    // Points at the next n bytes inside the reader's data and steps past them;
    // null on failure.
    const uint8_t *ReadSpan(size_t n)
    {
        if (!Fits(n)) {
            Fail();
            return nullptr;
        }
        const uint8_t *p = data_ + pos_;
        pos_ += n;
        return p;
    }

    // A zero-terminated text of at most maxLen bytes before its terminator; the
    // terminator must lie inside the data and within maxLen + 1 bytes, else the
    // read fails and *out is the empty text. Steps past the terminator.
    int ReadCString(std::string *out, size_t maxLen)
    {
        size_t n;
        if (!FindTerminator(maxLen, &n)) {
            if (out)
                out->clear();
            return Fail();
        }
        if (out)
            out->assign(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n + 1;
        return 0;
    }

    // The same into a buffer of cap bytes (text of at most cap - 1 bytes).
    int ReadCString(char *out, size_t cap)
    {
        size_t n;
        if (!out || cap == 0 || !FindTerminator(cap - 1, &n)) {
            if (out && cap)
                out[0] = 0;
            return Fail();
        }
        std::memcpy(out, data_ + pos_, n + 1);
        pos_ += n + 1;
        return 0;
    }

private:
    bool Fits(size_t n) const { return !failed_ && n <= size_ - pos_; }
    int Fail()
    {
        failed_ = true;
        return -1;
    }
    bool FindTerminator(size_t maxLen, size_t *n) const
    {
        if (failed_)
            return false;
        size_t limit = Remaining();
        if (maxLen < limit)
            limit = maxLen + 1;  // the terminator may be at offset maxLen
        const void *z = limit ? std::memchr(data_ + pos_, 0, limit) : nullptr;
        if (!z)
            return false;
        *n = (size_t)(static_cast<const uint8_t *>(z) - (data_ + pos_));
        return true;
    }
    template <typename T>
    int ReadLE(T *out)
    {
        if (!Fits(sizeof(T))) {
            *out = 0;
            return Fail();
        }
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); i++)
            v |= (uint64_t)data_[pos_ + i] << (8 * i);
        pos_ += sizeof(T);
        *out = (T)v;
        return 0;
    }

    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
};

class ByteWriter {
public:
    size_t Size() const { return buf_.size(); }
    const uint8_t *Data() const { return buf_.data(); }
    const std::vector<uint8_t> &Buffer() const { return buf_; }
    std::vector<uint8_t> Take() { return std::move(buf_); }
    void Clear() { buf_.clear(); }

    void WriteU8(uint8_t v) { buf_.push_back(v); }
    void WriteU16(uint16_t v) { WriteLE(v, 2); }
    void WriteU32(uint32_t v) { WriteLE(v, 4); }
    void WriteU64(uint64_t v) { WriteLE(v, 8); }
    void WriteI8(int8_t v) { WriteU8((uint8_t)v); }
    void WriteI16(int16_t v) { WriteLE((uint16_t)v, 2); }
    void WriteI32(int32_t v) { WriteLE((uint32_t)v, 4); }
    void WriteI64(int64_t v) { WriteLE((uint64_t)v, 8); }
    void WriteF32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        WriteLE(bits, 4);
    }
    void WriteF64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        WriteLE(bits, 8);
    }
    void WriteBytes(const void *p, size_t n)
    {
        if (!n)
            return;
        const uint8_t *b = static_cast<const uint8_t *>(p);
        buf_.insert(buf_.end(), b, b + n);
    }
    void WriteZeros(size_t n) { buf_.insert(buf_.end(), n, 0); }
    // The text and its terminator (a null text writes just the terminator).
    void WriteCString(const char *s)
    {
        if (s)
            WriteBytes(s, std::strlen(s));
        WriteU8(0);
    }

    // Overwrites 2, 4 or 8 bytes at offset; -1 (nothing written) when they do
    // not lie inside what was written so far.
    int PatchU16(size_t offset, uint16_t v) { return Patch(offset, v, 2); }
    int PatchU32(size_t offset, uint32_t v) { return Patch(offset, v, 4); }
    int PatchU64(size_t offset, uint64_t v) { return Patch(offset, v, 8); }

private:
    void WriteLE(uint64_t v, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            buf_.push_back((uint8_t)(v >> (8 * i)));
    }
    int Patch(size_t offset, uint64_t v, size_t n)
    {
        if (offset > buf_.size() || n > buf_.size() - offset)
            return -1;
        for (size_t i = 0; i < n; i++)
            buf_[offset + i] = (uint8_t)(v >> (8 * i));
        return 0;
    }

    std::vector<uint8_t> buf_;
};
