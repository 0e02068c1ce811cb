/*
 * Exercises the converters that carry a C driver's arguments into COM parameters and results back.
 * An input converter builds its COM value in the constructor and holds it in m_val; an output
 * converter is filled through its address operator, then copied to the caller's variable or
 * buffer. The buffer tests preset their memory with a marker so that unwanted writes show. The
 * last test checks a per-thread flag.
 */
#include "dfw/ivic/dfwivicdriverconvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "dfw/ivic/dfwivicthreadlocal.h"
#include "platform/com/variant.h"

TEST(IviCConverters, NumbersAndBooleansKeepTheirLowBitsWithoutARangeCheck)
{
    // A bool is tested for non-zero, not cut to its lowest bit: 2 has that bit clear and still
    // gives VARIANT_TRUE.
    EXPECT_EQ(CInParam<bool>(2).m_val, VARIANT_TRUE);
    EXPECT_EQ(CInParam<bool>(0).m_val, VARIANT_FALSE);
    // 70000 - 65536 = 4464, the value of the low 16 bits.
    EXPECT_EQ(CInParam<short>(70000).m_val, 4464);
    EXPECT_EQ(CInParam<short>(-1).m_val, -1);
    EXPECT_EQ(CInParam<unsigned char>(256).m_val, 0);
    EXPECT_EQ(CInParam<unsigned char>(-1).m_val, 255);
    EXPECT_EQ(CInParam<LONG>(INT32_MIN).m_val, INT32_MIN);

    ViBoolean boolean = 7;
    COutParam<bool> fromCom;
    *&fromCom = 1;  // a true that is not VARIANT_TRUE
    fromCom.CopyTo(&boolean);
    EXPECT_EQ(boolean, VI_TRUE);
    ViInt32 value = 0;
    COutParam<short> shortOut;
    *&shortOut = -1;
    shortOut.CopyTo(&value);
    EXPECT_EQ(value, -1);
    COutParam<unsigned char> byteOut;
    *&byteOut = 255;
    byteOut.CopyTo(&value);
    EXPECT_EQ(value, 255);
    ViInt64 wide = 0;
    COutParam<LONGLONG> wideOut;
    *&wideOut = 0x123456789ABCDEF0;
    wideOut.CopyTo(&wide);
    EXPECT_EQ(wide, 0x123456789ABCDEF0);
    unsigned char reg = 9;
    CInOutParam<unsigned char> inOut(&reg);
    EXPECT_EQ(inOut.m_val, 9);
    *&inOut = 4;
    inOut.CopyTo(&reg);
    EXPECT_EQ(reg, 4);
}

TEST(IviCConverters, StringsInAndOut)
{
    EXPECT_EQ(CInParam<BSTR>(nullptr).m_val, nullptr);
    CInParam<BSTR> empty("");
    ASSERT_NE(empty.m_val, nullptr);
    EXPECT_EQ(SysStringLen(empty.m_val), 0u);
    EXPECT_EQ(NarrowFromBstr(CInParam<BSTR>("Channel1").m_val), "Channel1");

    struct Case {
        const char* held;  // null: the member returned no string
        ViInt32 size;
        bool nullBuffer;
        ViStatus result;
        const char* written;
    };
    // The result is 0 when the whole text fits, otherwise the size it needs with its terminator:
    // "abc" needs 4. A size of 3 still writes "ab" and a terminator, -1 sets no limit, and a null
    // buffer only asks for the size. A missing string counts as an empty one, which needs 1.
    const Case cases[] = {
        {"abc", 0, false, 4, nullptr}, {"abc", 3, false, 4, "ab"}, {"abc", 4, false, 0, "abc"},
        {"abc", -1, false, 0, "abc"},  {"abc", 10, true, 4, nullptr}, {nullptr, 0, false, 1, nullptr},
        {nullptr, 1, false, 0, ""},    {nullptr, 5, true, 1, nullptr}, {"", 1, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held ? c.held : "(null)") + " " + std::to_string(c.size));
        COutParam<BSTR> out;
        if (c.held) *&out = BstrFromNarrow(c.held);
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(out.CopyBstrToViBuffer(c.size, c.nullBuffer ? nullptr : buffer), c.result);
        if (c.written)
            EXPECT_STREQ(buffer, c.written);
        else
            EXPECT_EQ(buffer[0], '#');
    }
}

TEST(IviCConverters, ByteArraysInAndOut)
{
    const ViByte reply[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        ViInt32 count;
        bool nullBuffer;
        bool noArray;
        ViStatus result;
        ViInt32 returned;  // -2: left untouched
    };
    // A count past the array is cut to its 10 bytes, and -1 asks for all of them. A null buffer is
    // an error that leaves the returned count alone; a missing array is a success of 0 bytes.
    const Case cases[] = {
        {4, false, false, 0, 4},  {20, false, false, 0, 10}, {0, false, false, 0, 0},
        {-1, false, false, 0, 10}, {4, true, false, static_cast<ViStatus>(0x80000000), -2},
        {4, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        COutParam<SAFEARRAY*> out;
        if (!c.noArray) {
            CInParam<SAFEARRAY*> source(reply, 10);
            *&out = source.m_val;
            source.m_val = nullptr;  // handed over
        }
        ViByte buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        ViInt32 returned = -2;
        EXPECT_EQ(out.CopySafeArrayToViBuffer(c.count, c.nullBuffer ? nullptr : buffer, &returned), c.result);
        EXPECT_EQ(returned, c.returned);
        if (c.returned > 0) {
            EXPECT_EQ(std::memcmp(buffer, reply, static_cast<size_t>(c.returned)), 0);
            // The byte after the last one copied must still hold the marker, even after all 10.
            EXPECT_EQ(buffer[c.returned], 0xEE);
        }
    }
    // An empty buffer gives an empty array; a null buffer or a negative count none.
    CInParam<SAFEARRAY*> none(nullptr, 5);
    EXPECT_EQ(none.m_val, nullptr);
    CInParam<SAFEARRAY*> negative(reply, -1);
    EXPECT_EQ(negative.m_val, nullptr);
    CInParam<SAFEARRAY*> zero(reply, 0);
    ASSERT_NE(zero.m_val, nullptr);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(zero.m_val, 1, &upper), S_OK);
    // Bounds are inclusive: from a lower bound of 0, an upper bound of -1 means no elements.
    EXPECT_EQ(upper, -1);
}

TEST(IviCConverters, AThreadLocalValueIsEachThreadsOwn)
{
    CThreadLocal<bool> flag(true);
    EXPECT_TRUE(flag.GetValue());
    std::thread other([&] {
        // The initial true belongs to the constructing thread; a thread that has set nothing reads
        // false.
        EXPECT_FALSE(flag.GetValue());
        flag.SetValue(true);
    });
    other.join();
    flag.SetValue(false);
    EXPECT_FALSE(flag.GetValue());
}
