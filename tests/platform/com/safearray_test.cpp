/*
 * Tests the SAFEARRAY functions: creation, bounds, element access, locking, resizing, copying and
 * destruction. Most arrays are held by ArrayPtr, whose deleter also checks that destruction
 * succeeds, so an array left locked fails its test. PutText and GetText move strings in and out by
 * copy. Elements are read both through the API and directly through pvData, which lets the tests
 * check layout and ownership as well as values. CountedObject shows when an array takes or drops
 * an interface reference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <memory>

#include "fakeobjects.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

namespace {

// Destroying a locked array is refused, so a test must undo its locks before its ArrayPtr goes out
// of scope. A null ArrayPtr does not reach this call.
struct Destroyer {
    void operator()(SAFEARRAY* psa) const { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, Destroyer>;

// For a BSTR array the element argument is the BSTR itself, not its address; numbers and VARIANTs
// are passed by address instead.
void PutText(SAFEARRAY* psa, LONG index, const char16_t* text)
{
    BSTR b = SysAllocString(text);
    EXPECT_EQ(SafeArrayPutElement(psa, &index, b), S_OK);
    SysFreeString(b);  // the array keeps its own copy
}

// Reading does take the address of the BSTR, and the string that comes back is a fresh copy that
// belongs to the caller. A null element gives an empty string.
std::u16string GetText(SAFEARRAY* psa, LONG index)
{
    BSTR b = nullptr;
    EXPECT_EQ(SafeArrayGetElement(psa, &index, &b), S_OK);
    std::u16string text(BstrView(b));
    SysFreeString(b);
    return text;
}

TEST(SafeArray, ElementTypes)
{
    const struct {
        VARTYPE vt;
        UINT size;
    } cases[] = {
        {VT_UI1, 1}, {VT_I1, 1}, {VT_I2, 2}, {VT_UI2, 2}, {VT_BOOL, 2}, {VT_I4, 4}, {VT_UI4, 4},
        {VT_INT, 4}, {VT_UINT, 4}, {VT_R4, 4}, {VT_ERROR, 4}, {VT_I8, 8}, {VT_UI8, 8}, {VT_R8, 8},
        {VT_DATE, 8}, {VT_BSTR, sizeof(BSTR)}, {VT_VARIANT, sizeof(VARIANT)}, {VT_UNKNOWN, sizeof(void*)},
        {VT_DISPATCH, sizeof(void*)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vt);
        ArrayPtr psa(SafeArrayCreateVector(c.vt, 0, 3));
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(SafeArrayGetElemsize(psa.get()), c.size);
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa.get(), &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
    }
    // Element types that must be refused, among them a supported type combined with the array or
    // by-reference flag.
    const VARTYPE unsupported[] = {VT_EMPTY, VT_NULL, VT_RECORD, 15, VT_I4 | VT_ARRAY, VT_I4 | VT_BYREF};
    for (VARTYPE vt : unsupported) EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
}

TEST(SafeArray, VectorBounds)
{
    // The upper bound is lbound + count - 1: -3 with two elements ends at -2, and an empty vector
    // from 0 ends at -1. The last case puts its single element on the largest LONG, which is still
    // allowed.
    const struct {
        LONG lbound;
        ULONG count;
        LONG ubound;
    } cases[] = {{0, 5, 4}, {1, 5, 5}, {-3, 2, -2}, {0, 0, -1}, {std::numeric_limits<LONG>::max(), 1,
                                                                   std::numeric_limits<LONG>::max()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lbound);
        ArrayPtr psa(SafeArrayCreateVector(VT_I4, c.lbound, c.count));
        ASSERT_NE(psa, nullptr);
        // Holds for the empty vector too: no elements does not mean no data pointer.
        EXPECT_NE(psa->pvData, nullptr);
        EXPECT_EQ(SafeArrayGetDim(psa.get()), 1u);
        LONG lbound = 0, ubound = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa.get(), 1, &lbound), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &ubound), S_OK);
        EXPECT_EQ(lbound, c.lbound);
        EXPECT_EQ(ubound, c.ubound);
        // Dimensions are numbered from 1, so in a vector both 0 and 2 are out of range.
        EXPECT_EQ(SafeArrayGetLBound(psa.get(), 0, &lbound), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &ubound), DISP_E_BADINDEX);
    }
}

TEST(SafeArray, RefusesSizesItCannotHold)
{
    // 0x10000 times 0x10000 is 2^32 elements, which would come out as 0 in 32 bits and pass for a
    // tiny array.
    SAFEARRAYBOUND huge2[] = {{0x10000, 0}, {0x10000, 0}};
    // The product of these three counts does not fit in 64 bits either, so widening the
    // multiplication is not enough; each step has to be checked.
    SAFEARRAYBOUND wrap[] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
    // The size is tiny but the upper bound would be the largest LONG plus 1.
    SAFEARRAYBOUND pastLong[] = {{2, std::numeric_limits<LONG>::max()}};
    // An empty dimension at the smallest LONG would need an upper bound one below it.
    SAFEARRAYBOUND belowLong[] = {{0, std::numeric_limits<LONG>::min()}};
    // 0x20000000 elements of 8 bytes make exactly 2^32 bytes, one more than 32 bits can express.
    EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x20000000), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, huge2), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 3, wrap), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, pastLong), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, belowLong), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, pastLong), nullptr);

    ArrayPtr psa(SafeArrayCreateVector(VT_R8, 0, 4));
    SAFEARRAYBOUND tooBig{0x20000000, 0};
    EXPECT_EQ(SafeArrayRedim(psa.get(), &tooBig), E_OUTOFMEMORY);
    SAFEARRAYBOUND badBound{2, std::numeric_limits<LONG>::max()};
    EXPECT_EQ(SafeArrayRedim(psa.get(), &badBound), E_INVALIDARG);
    // Both refused resizes must leave the array as it was: four elements from 0, so the upper
    // bound is still 3.
    LONG ubound = 0;
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &ubound), S_OK);
    EXPECT_EQ(ubound, 3);
}

// A byte vector made to be filled is an ordinary byte vector once filled: its type, bounds and
// bytes, cut in place to what was written, and destroyed as any other.
TEST(SafeArray, ByteVectorToFill)
{
    for (ULONG count : {0ul, 1ul, 70000ul}) {
        SCOPED_TRACE(count);
        SAFEARRAY* psa = SafeArrayCreateByteVectorToFill(count);
        ASSERT_NE(psa, nullptr);
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, VT_UI1);
        LONG lower = -1, upper = -2;
        EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
        EXPECT_EQ(lower, 0);
        EXPECT_EQ(upper, static_cast<LONG>(count) - 1);
        auto* bytes = static_cast<unsigned char*>(psa->pvData);
        // Writes every byte, since the contents are the caller's to supply. The pattern repeats
        // every 256 bytes.
        for (ULONG i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i);
        // Halves the vector: 70000 becomes 35000, while 0 and 1 both become empty.
        SAFEARRAYBOUND cut{count / 2, 0};
        EXPECT_EQ(SafeArrayRedim(psa, &cut), S_OK);
        // Redim may move the data, so the pointer has to be fetched again before the kept bytes
        // are compared.
        bytes = static_cast<unsigned char*>(psa->pvData);
        for (ULONG i = 0; i < count / 2; ++i) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i));
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
    // No more elements than a LONG bound describes, and nothing allocated for them.
    EXPECT_EQ(SafeArrayCreateByteVectorToFill(0x80000001ul), nullptr);
}

// A byte vector resized to be filled keeps its bytes, cut or lengthened, with its lower bound; what
// it gains is the caller's to write. Anything but a one-dimensional byte array, and a locked one,
// is refused and kept as it was.
TEST(SafeArray, ByteVectorResizedToFill)
{
    // Covers empty, unchanged, grown and cut vectors, with cuts both large and slight, so that a
    // resize is checked whether or not the block has to move.
    const struct {
        ULONG from;
        ULONG to;
    } cases[] = {{0, 0}, {0, 4096}, {4096, 4096}, {4096, 10}, {10, 1u << 20}, {1u << 20, 3}, {4096, 4000}, {1u << 20, (1u << 20) - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // The lower bound of 5 shows that a resize keeps it: going from 4096 to 10 elements must
        // give bounds 5 and 14.
        ArrayPtr psa(SafeArrayCreateVector(VT_UI1, 5, c.from));
        auto* bytes = static_cast<unsigned char*>(psa->pvData);
        for (ULONG i = 0; i < c.from; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
        ASSERT_EQ(SafeArrayResizeByteVectorToFill(psa.get(), c.to), S_OK);
        LONG lower = -1, upper = -2;
        EXPECT_EQ(SafeArrayGetLBound(psa.get(), 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &upper), S_OK);
        EXPECT_EQ(lower, 5);
        EXPECT_EQ(upper, 5 + static_cast<LONG>(c.to) - 1);
        bytes = static_cast<unsigned char*>(psa->pvData);
        // Just the shorter of the two lengths has known contents. From 10 to 1048576, the first 10
        // bytes must match and the rest are unspecified.
        for (ULONG i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7));
        // Fills the gained bytes, which shows that the whole new length can be written.
        for (ULONG i = std::min(c.from, c.to); i < c.to; ++i) bytes[i] = 1;
    }
    ArrayPtr words(SafeArrayCreateVector(VT_I2, 0, 3));
    EXPECT_EQ(SafeArrayResizeByteVectorToFill(words.get(), 8), E_INVALIDARG);
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    ArrayPtr matrix(SafeArrayCreate(VT_UI1, 2, square));
    EXPECT_EQ(SafeArrayResizeByteVectorToFill(matrix.get(), 8), E_INVALIDARG);
    EXPECT_EQ(SafeArrayResizeByteVectorToFill(nullptr, 8), E_INVALIDARG);
    ArrayPtr locked(SafeArrayCreateVector(VT_UI1, 0, 3));
    ASSERT_EQ(SafeArrayLock(locked.get()), S_OK);
    EXPECT_EQ(SafeArrayResizeByteVectorToFill(locked.get(), 8), DISP_E_ARRAYISLOCKED);
    // The array must be unlocked again, or its deleter's check would fail. The bound read next
    // shows that the refused resize kept all three elements.
    ASSERT_EQ(SafeArrayUnlock(locked.get()), S_OK);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(locked.get(), 1, &upper), S_OK);
    EXPECT_EQ(upper, 2);
}

TEST(SafeArray, IndexChecks)
{
    // Three elements from 10, so 10 to 12 are valid and 9 and 13 lie just outside. The extreme
    // values probe the offset arithmetic: the smallest LONG minus 10 does not fit in a LONG.
    ArrayPtr psa(SafeArrayCreateVector(VT_I2, 10, 3));
    SHORT value = 7;
    const struct {
        LONG index;
        HRESULT hr;
    } cases[] = {{9, DISP_E_BADINDEX},
                 {10, S_OK},
                 {12, S_OK},
                 {13, DISP_E_BADINDEX},
                 {std::numeric_limits<LONG>::min(), DISP_E_BADINDEX},
                 {std::numeric_limits<LONG>::max(), DISP_E_BADINDEX}};
    for (auto c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(SafeArrayPutElement(psa.get(), &c.index, &value), c.hr);
        SHORT read = 0;
        EXPECT_EQ(SafeArrayGetElement(psa.get(), &c.index, &read), c.hr);
        // A refused read promises nothing about the value, so it is compared on success alone.
        if (c.hr == S_OK) {
            EXPECT_EQ(read, 7);
        }
        void* pointer = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(psa.get(), &c.index, &pointer), c.hr);
    }
    EXPECT_EQ(psa->cLocks, 0u) << "element access leaves the lock count as it was";
}

TEST(SafeArray, Locks)
{
    ArrayPtr psa(SafeArrayCreateVector(VT_BSTR, 0, 2));
    PutText(psa.get(), 0, u"kept while locked");
    // Nothing is locked yet, so the count must be refused at zero rather than wrap around.
    EXPECT_EQ(SafeArrayUnlock(psa.get()), E_UNEXPECTED);
    void* data = nullptr;
    // Accessing the data takes a lock of its own; with the explicit lock after it the count is 2.
    ASSERT_EQ(SafeArrayAccessData(psa.get(), &data), S_OK);
    EXPECT_EQ(data, psa->pvData);
    ASSERT_EQ(SafeArrayLock(psa.get()), S_OK);
    EXPECT_EQ(psa->cLocks, 2u);

    SAFEARRAYBOUND bound{1, 0};
    EXPECT_EQ(SafeArrayDestroy(psa.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroyData(psa.get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayRedim(psa.get(), &bound), DISP_E_ARRAYISLOCKED);
    // Elements can still be read while the array is locked, and the three refused calls have not
    // touched the text.
    EXPECT_EQ(GetText(psa.get(), 0), u"kept while locked");

    // Unlock and UnaccessData each take one off the same count, so the order here does not matter.
    // The third call finds zero and fails.
    EXPECT_EQ(SafeArrayUnlock(psa.get()), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa.get()), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa.get()), E_UNEXPECTED);
    EXPECT_EQ(psa->cLocks, 0u);
}

TEST(SafeArray, RedimKeepsCutsAndZeroes)
{
    ArrayPtr psa(SafeArrayCreateVector(VT_BSTR, 0, 3));
    PutText(psa.get(), 0, u"a");
    PutText(psa.get(), 1, u"b");
    PutText(psa.get(), 2, u"cut off, freed");
    SAFEARRAYBOUND shrink{2, 0};
    ASSERT_EQ(SafeArrayRedim(psa.get(), &shrink), S_OK);
    // Four elements starting at 1. Elements keep their position in memory, not their index, so the
    // text that was at index 0 is now at index 1.
    SAFEARRAYBOUND grow{4, 1};
    ASSERT_EQ(SafeArrayRedim(psa.get(), &grow), S_OK);
    LONG lbound = 0, ubound = 0;
    SafeArrayGetLBound(psa.get(), 1, &lbound);
    SafeArrayGetUBound(psa.get(), 1, &ubound);
    EXPECT_EQ(lbound, 1);
    EXPECT_EQ(ubound, 4);
    auto* elements = static_cast<BSTR*>(psa->pvData);
    EXPECT_EQ(BstrView(elements[0]), u"a");
    EXPECT_EQ(BstrView(elements[1]), u"b");
    // Gained elements must be zeroed: a leftover value here would later be freed as if it were a
    // BSTR.
    EXPECT_EQ(elements[2], nullptr);
    EXPECT_EQ(elements[3], nullptr);

    // Cutting to nothing is allowed and gives an upper bound of -1; the array stays usable and is
    // destroyed as usual.
    SAFEARRAYBOUND empty{0, 0};
    ASSERT_EQ(SafeArrayRedim(psa.get(), &empty), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &ubound), S_OK);
    EXPECT_EQ(ubound, -1);
}

// Bounds are given first dimension first; the first index varies fastest and Redim changes the last.
TEST(SafeArray, TwoDimensions)
{
    // Each bound is a count followed by a lower bound: the first dimension runs from 1 to 3, the
    // second from 0 to 3.
    SAFEARRAYBOUND bounds[] = {{3, 1}, {4, 0}};
    ArrayPtr psa(SafeArrayCreate(VT_I4, 2, bounds));
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa.get()), 2u);
    const struct {
        UINT dim;
        LONG lbound, ubound;
    } dims[] = {{1, 1, 3}, {2, 0, 3}};
    for (const auto& d : dims) {
        LONG lbound = 0, ubound = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa.get(), d.dim, &lbound), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa.get(), d.dim, &ubound), S_OK);
        EXPECT_EQ(lbound, d.lbound) << d.dim;
        EXPECT_EQ(ubound, d.ubound) << d.dim;
    }
    LONG lbound = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa.get(), 3, &lbound), DISP_E_BADINDEX);

    for (LONG j = 0; j < 4; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            LONG index[] = {i, j};
            // The value encodes its own index, so a misplaced element can be recognised: (2, 1)
            // holds 12.
            LONG value = 10 * j + i;
            ASSERT_EQ(SafeArrayPutElement(psa.get(), index, &value), S_OK);
        }
    auto* data = static_cast<LONG*>(psa->pvData);
    EXPECT_EQ(data[0], 1);   // (1, 0)
    EXPECT_EQ(data[1], 2);   // (2, 0)
    // The offset is (i - 1) + 3 * j, so (1, 1) lies at 0 + 3 = 3.
    EXPECT_EQ(data[3], 11);  // (1, 1)
    // The first index is one past its upper bound of 3. It must be refused, although the offset it
    // would give, 3, is still inside the data.
    LONG outside[] = {4, 0};
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(psa.get(), outside, &value), DISP_E_BADINDEX);

    // Cuts the second dimension to two elements and renumbers them from 5. What was (2, 1) is now
    // (2, 6) and must still read 12.
    SAFEARRAYBOUND last{2, 5};
    ASSERT_EQ(SafeArrayRedim(psa.get(), &last), S_OK);
    LONG ubound = 0;
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 1, &ubound), S_OK);
    EXPECT_EQ(ubound, 3);
    EXPECT_EQ(SafeArrayGetUBound(psa.get(), 2, &ubound), S_OK);
    EXPECT_EQ(ubound, 6);
    LONG kept[] = {2, 6};
    ASSERT_EQ(SafeArrayGetElement(psa.get(), kept, &value), S_OK);
    EXPECT_EQ(value, 12);
}

TEST(SafeArray, TextElementsAreCopies)
{
    ArrayPtr psa(SafeArrayCreateVector(VT_BSTR, 0, 1));
    // Three bytes are not a whole number of 16-bit characters, so the copies must go by byte
    // length; counting characters would lose the last byte.
    BSTR mine = SysAllocStringByteLen("odd", 3);
    LONG index = 0;
    ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, mine), S_OK);
    EXPECT_NE(static_cast<BSTR*>(psa->pvData)[0], mine);
    BSTR read = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa.get(), &index, &read), S_OK);
    EXPECT_NE(read, static_cast<BSTR*>(psa->pvData)[0]);
    EXPECT_EQ(SysStringByteLen(read), 3u);
    SysFreeString(read);
    SysFreeString(mine);
    PutText(psa.get(), 0, u"replaces and frees the old copy");
    // For a BSTR array null is a valid element, the empty text, whereas a null pointer for a
    // number is refused as a bad argument.
    ASSERT_EQ(SafeArrayPutElement(psa.get(), &index, nullptr), S_OK);
    EXPECT_EQ(GetText(psa.get(), 0), u"");
}

TEST(SafeArray, VariantAndInterfaceElementsAreOwned)
{
    // Declared outside the inner scope so that its count can be read after both arrays have been
    // destroyed.
    CountedObject object;
    {
        ArrayPtr variants(SafeArrayCreateVector(VT_VARIANT, 0, 2));
        ArrayPtr unknowns(SafeArrayCreateVector(VT_UNKNOWN, 0, 2));
        LONG index = 1;
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(u"copied in");
        ASSERT_EQ(SafeArrayPutElement(variants.get(), &index, &text), S_OK);
        // Clearing the source before reading back shows that the array holds its own copy of the
        // string.
        VariantClear(&text);
        VARIANT read;  // an out-value: its old contents are not cleared
        read.vt = VT_BSTR;
        read.bstrVal = nullptr;
        ASSERT_EQ(SafeArrayGetElement(variants.get(), &index, &read), S_OK);
        EXPECT_EQ(BstrView(read.bstrVal), u"copied in");
        VariantClear(&read);

        // As with a BSTR, the interface pointer itself is passed. The array adds its own
        // reference, taking the count from 1 to 2.
        ASSERT_EQ(SafeArrayPutElement(unknowns.get(), &index, static_cast<IUnknown*>(&object)), S_OK);
        EXPECT_EQ(object.refs, 2u);
        IUnknown* got = nullptr;
        ASSERT_EQ(SafeArrayGetElement(unknowns.get(), &index, &got), S_OK);
        EXPECT_EQ(got, &object);
        EXPECT_EQ(object.refs, 3u);
        got->Release();

        SAFEARRAY* copy = nullptr;
        ASSERT_EQ(SafeArrayCopy(unknowns.get(), &copy), S_OK);
        // Releasing got brought the count back to 2, and the copied array adds one for its own
        // element. Destroying the copy takes that one away again.
        EXPECT_EQ(object.refs, 3u);
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
        EXPECT_EQ(object.refs, 2u);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(SafeArray, CopyIsDeep)
{
    ArrayPtr psa(SafeArrayCreateVector(VT_BSTR, 3, 2));
    PutText(psa.get(), 3, u"first");
    PutText(psa.get(), 4, u"second");
    // Copied while locked, to show that the copy starts with a lock count of zero rather than
    // inheriting the source's.
    SafeArrayLock(psa.get());
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa.get(), &raw), S_OK);
    SafeArrayUnlock(psa.get());
    ArrayPtr copy(raw);
    EXPECT_EQ(copy->cLocks, 0u);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(copy.get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_NE(static_cast<BSTR*>(copy->pvData)[0], static_cast<BSTR*>(psa->pvData)[0]);
    EXPECT_EQ(GetText(copy.get(), 4), u"second");

    // Copying a null array succeeds and gives null. Reusing raw loses nothing, since the copy
    // already belongs to an ArrayPtr.
    EXPECT_EQ(SafeArrayCopy(nullptr, &raw), S_OK);
    EXPECT_EQ(raw, nullptr);
}

TEST(SafeArray, DestroyData)
{
    ArrayPtr psa(SafeArrayCreateVector(VT_BSTR, 0, 2));
    PutText(psa.get(), 0, u"freed with the data");
    ASSERT_EQ(SafeArrayDestroyData(psa.get()), S_OK);
    EXPECT_EQ(psa->pvData, nullptr);
    LONG index = 0;
    BSTR read = nullptr;
    // The descriptor is still there but has no data, so even a valid index cannot be read.
    EXPECT_EQ(SafeArrayGetElement(psa.get(), &index, &read), E_UNEXPECTED);
    SAFEARRAYBOUND bound{3, 0};
    // Redim gives the array data again. Index 2 lies beyond the old bounds and must read as an
    // empty text.
    ASSERT_EQ(SafeArrayRedim(psa.get(), &bound), S_OK);
    EXPECT_EQ(GetText(psa.get(), 2), u"");
}

TEST(SafeArray, NullArguments)
{
    // Serves as both index and element. Being 0, it is a valid index for the one-element array
    // below, so those failures come from the null argument.
    LONG value = 0;
    // Destroying null succeeds, unlike DestroyData, which needs an array to act on.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayDestroyData(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(nullptr, &value, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCopy(nullptr, nullptr), E_INVALIDARG);
    ArrayPtr psa(SafeArrayCreateVector(VT_I4, 0, 1));
    EXPECT_EQ(SafeArrayGetElement(psa.get(), nullptr, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(psa.get(), &value, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayPutElement(psa.get(), &value, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(psa.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetVartype(psa.get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayRedim(psa.get(), nullptr), E_INVALIDARG);
}

}  // namespace
