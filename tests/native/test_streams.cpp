// The layer's streams: exact reads, growth, seeking past the end.
#include <gtest/gtest.h>

#include "vcl/Classes.h"

namespace {

TEST(Streams, MemoryStreamReadWriteSeek) {
    vcl::TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 6);
    s.SetPosition(2);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_STREQ(buf, "cdef");
    s.SetPosition(4);
    EXPECT_THROW(s.ReadBuffer(buf, 3), vcl::EReadError);

    // Writing after a seek past the end leaves zeros in the gap.
    s.SetSize(2);
    s.SetPosition(5);
    s.WriteBuffer("z", 1);
    ASSERT_EQ(s.Size(), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 6),
              std::string("ab\0\0\0z", 6));
}

TEST(Streams, CopyFromIsExact) {
    vcl::TMemoryStream src;
    src.WriteBuffer("0123456789", 10);
    src.SetPosition(3);
    vcl::TMemoryStream dst;
    dst.CopyFrom(src, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), 4), "3456");
    EXPECT_THROW(dst.CopyFrom(src, 10), vcl::EReadError);
    EXPECT_EQ(dst.CopyFrom(src, 0), 10); // 0: the whole source
}

TEST(Streams, BytesStreamIsReadOnly) {
    const char data[] = "xyz";
    vcl::TBytesStream s(data, 3);
    EXPECT_EQ(s.Size(), 3);
    EXPECT_THROW(s.WriteBuffer("a", 1), vcl::EWriteError);
    char c;
    s.SetPosition(2);
    s.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'z');
    EXPECT_THROW(s.ReadBuffer(&c, 1), vcl::EReadError);
}

// A size grown again after shrinking shows zeros, not the bytes it held before, whether
// they come from the capacity kept or from fresh growth; appends after a reserved
// capacity, and over a shrunk size, keep every byte in place.
TEST(Streams, MemoryStreamGrowsWithZerosAndKeepsAppends) {
    auto text = [](vcl::TMemoryStream& s) {
        return std::string(reinterpret_cast<const char*>(s.Memory()),
                           static_cast<std::size_t>(s.Size()));
    };
    vcl::TMemoryStream s;
    s.SetCapacity(4);
    s.WriteBuffer("abc", 3);
    s.WriteBuffer("defgh", 5);
    EXPECT_EQ(text(s), "abcdefgh");
    s.SetSize(2);
    s.SetSize(5);
    EXPECT_EQ(text(s), std::string("ab\0\0\0", 5));
    s.SetSize(1);
    s.SetPosition(1);
    s.WriteBuffer("XY", 2);
    s.SetSize(40);
    EXPECT_EQ(text(s), std::string("aXY") + std::string(37, '\0'));
    s.SetPosition(40);
    s.WriteBuffer("!", 1);
    EXPECT_EQ(s.Size(), 41);
    EXPECT_EQ(s.Memory()[40], '!');
    EXPECT_EQ(s.Position(), 41);
}

} // namespace
