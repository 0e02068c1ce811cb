// Ownership of VariantClear, VariantCopy and VariantCopyInd: leaks and double frees show under ASan,
// reference counts are read from the counting object.
#include <gtest/gtest.h>

#include "fakeobjects.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "varianttestvalues.h"

namespace {

// Stores the pointer without calling AddRef. A caller that will clear the variant must first add
// the reference which VariantClear gives back; a caller that does not clear it merely lends the
// object.
VARIANT Unknown(IUnknown* object)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    return v;
}

// The variant takes over psa, so clearing it destroys the array and psa must not be destroyed
// separately.
VARIANT Array(SAFEARRAY* psa)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = psa;
    return v;
}

// Builds a vector of two strings and fills only index 0; the other element stays a null BSTR.
// SafeArrayPutElement stores its own copy of the string, which is why the local one is freed here.
SAFEARRAY* TextArray(std::u16string first)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG index = 0;
    BSTR text = SysAllocString(first.c_str());
    SafeArrayPutElement(psa, &index, text);
    SysFreeString(text);
    return psa;
}

TEST(VariantClear, ReleasesWhatItOwns)
{
    VARIANT text = MakeVariant(Text(u"freed"));
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);

    CountedObject object;
    // Adds the reference that the variant will own. The count goes from 1 to 2, and VariantClear
    // brings it back to 1.
    object.AddRef();
    VARIANT unknown = Unknown(&object);
    EXPECT_EQ(VariantClear(&unknown), S_OK);
    EXPECT_EQ(object.refs, 1u);

    VARIANT array = Array(TextArray(u"element freed with the array"));
    EXPECT_EQ(VariantClear(&array), S_OK);
    EXPECT_EQ(array.vt, VT_EMPTY);
}

TEST(VariantClear, ReferencesOwnNothing)
{
    BSTR text = SysAllocString(u"kept");
    CountedObject object;
    IUnknown* pointer = &object;
    SAFEARRAY* psa = TextArray(u"kept");
    // Each variant holds the address of a local variable, not the value in it. Clearing must
    // therefore reset only the type; the string, object and array are checked afterwards and freed
    // by the test itself.
    VARIANT refs[] = {Reference(VT_BSTR, &text), Reference(VT_UNKNOWN, &pointer),
                      Reference(VT_ARRAY | VT_BSTR, &psa)};
    for (auto& ref : refs) {
        EXPECT_EQ(VariantClear(&ref), S_OK);
        EXPECT_EQ(ref.vt, VT_EMPTY);
    }
    EXPECT_EQ(BstrView(text), u"kept");
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    SysFreeString(text);
}

TEST(VariantClear, LockedArrayStays)
{
    SAFEARRAY* psa = TextArray(u"x");
    VARIANT v = Array(psa);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    // A refused clear must leave the variant still owning the array, otherwise the second clear
    // after the unlock would have nothing to free.
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.parray, psa);
    ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(VariantClear, RejectsBadTypes)
{
    // VT_VARIANT is valid only together with VT_BYREF or VT_ARRAY, and VT_EMPTY has no value to
    // refer to. Both calls must reject the type before touching the payload, which is never set
    // here.
    const VARTYPE bad[] = {15, VT_VARIANT, VT_EMPTY | VT_BYREF, VT_I4 | VT_RESERVED, 0x0FFF};
    for (VARTYPE vt : bad) {
        SCOPED_TRACE(vt);
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
        VARIANT copy;
        VariantInit(&copy);
        EXPECT_EQ(VariantCopy(&copy, &v), DISP_E_BADVARTYPE);
    }
}

TEST(VariantCopy, MakesOwningCopies)
{
    // An odd byte length must survive the copy.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    // Three bytes are one and a half UTF-16 units. A copy made by character count would keep only
    // 2 bytes, so the length check below expects 3.
    text.bstrVal = SysAllocStringByteLen("abc", 3);
    VARIANT copy = MakeVariant(Text(u"previous value, freed by the copy"));
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);
    VariantClear(&text);
    VariantClear(&copy);

    CountedObject object;
    // Lends the object's first reference and is never cleared. The copy alone adds one, taking the
    // count to 2, and clearing the copy returns it to 1.
    VARIANT unknown = Unknown(&object);
    ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK);
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&copy);
    EXPECT_EQ(object.refs, 1u);

    VARIANT array = Array(TextArray(u"deep"));
    ASSERT_EQ(VariantCopy(&copy, &array), S_OK);
    // Different array pointers show that the array was duplicated, so both variants can be cleared
    // without freeing the same memory twice.
    EXPECT_NE(copy.parray, array.parray);
    LONG index = 0;
    BSTR element = nullptr;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
    EXPECT_EQ(BstrView(element), u"deep");
    // SafeArrayGetElement returns a copy of the string, which belongs to the caller.
    SysFreeString(element);
    VariantClear(&array);
    VariantClear(&copy);
}

TEST(VariantCopy, ToItselfChangesNothing)
{
    VARIANT v = MakeVariant(Text(u"same"));
    // Keeps the pointer to compare identity, not just text. Clearing the destination before
    // reading the source would free the very string being copied.
    BSTR before = v.bstrVal;
    EXPECT_EQ(VariantCopy(&v, &v), S_OK);
    EXPECT_EQ(v.bstrVal, before);
    VariantClear(&v);
}

TEST(VariantCopy, CopiesAReferenceAsAReference)
{
    BSTR text = SysAllocString(u"shared");
    VARIANT ref = Reference(VT_BSTR, &text);
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR | VT_BYREF);
    // The copy points at the same variable, so clearing it leaves text for the test to free.
    EXPECT_EQ(copy.pbstrVal, &text);
    VariantClear(&copy);
    SysFreeString(text);
}

TEST(VariantCopyInd, CopiesTheReferencedValue)
{
    BSTR text = SysAllocString(u"referenced");
    VARIANT inner = MakeVariant(Text(u"inner"));
    VARIANT innerRef = Reference(VT_VARIANT, &inner);
    CountedObject object;
    IUnknown* pointer = &object;
    struct {
        const char* name;
        VARIANT source;
        std::string expected;
    } cases[] = {
        {"text", Reference(VT_BSTR, &text), "BSTR \"referenced\""},
        {"variant", Reference(VT_VARIANT, &inner), "BSTR \"inner\""},
        {"value", MakeVariant(Int(VT_I2, 5)), "I2 5"},
    };
    // The copy into a separate variant runs first because the in-place call overwrites c.source.
    // The last row is no reference and must behave like a plain copy.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT copy;
        VariantInit(&copy);
        ASSERT_EQ(VariantCopyInd(&copy, &c.source), S_OK);
        EXPECT_EQ(Describe(copy), c.expected);
        VariantClear(&copy);
        // In place: the reference becomes an owned copy, the referenced value stays with its owner.
        ASSERT_EQ(VariantCopyInd(&c.source, &c.source), S_OK);
        EXPECT_EQ(Describe(c.source), c.expected);
        VariantClear(&c.source);
    }

    VARIANT unknownRef = Reference(VT_UNKNOWN, &pointer);
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopyInd(&copy, &unknownRef), S_OK);
    EXPECT_EQ(copy.vt, VT_UNKNOWN);
    // Following the reference gives the copy its own reference to the object, hence 2 until the
    // copy is cleared.
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&copy);

    // A reference to a variant that is itself a variant reference is refused, as on Windows.
    VARIANT nested = Reference(VT_VARIANT, &innerRef);
    EXPECT_EQ(VariantCopyInd(&copy, &nested), E_INVALIDARG);

    // The strings behind the references are still intact after the in-place copies were cleared,
    // which shows that those copies were separate allocations.
    EXPECT_EQ(BstrView(text), u"referenced");
    EXPECT_EQ(Describe(inner), "BSTR \"inner\"");
    SysFreeString(text);
    VariantClear(&inner);
}

}  // namespace
