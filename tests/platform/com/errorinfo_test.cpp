/*
 * Exercises the per-thread error slot and the error objects kept in it. NewErrorObject builds an
 * object through ICreateErrorInfo and hands back its IErrorInfo side, DescriptionOf reads the text
 * out again, and RefsOf shows who holds references. The tests follow one object through the slot:
 * SetErrorInfo adds a reference, GetErrorInfo passes that reference to the caller and leaves the
 * slot empty. The fixture empties the slot around each of its tests, because the slot belongs to
 * the thread and outlives a test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

namespace {

// The reference count, read by a balanced AddRef/Release pair.
ULONG RefsOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// The caller owns the single reference on the result. QueryInterface brings the count to two and
// releasing the creating interface brings it back to one, so tests can expect exact counts from
// here on.
IErrorInfo* NewErrorObject(const char16_t* description)
{
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    return info;
}

// GetDescription allocates the BSTR for its caller, so the text is copied into the string before
// it is freed. The reference on info stays with the caller.
std::u16string DescriptionOf(IErrorInfo* info)
{
    BSTR text = nullptr;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    std::u16string result(BstrView(text));
    SysFreeString(text);
    return result;
}

class ErrorInfoSlot : public ::testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST(ErrorObject, HoldsWhatWasSet)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    const GUID iid = GuidFromString("{47ED5186-A398-11D4-BA58-000064657374}");
    const struct {
        HRESULT (ICreateErrorInfo::*set)(LPOLESTR);
        HRESULT (IErrorInfo::*get)(BSTR*);
        const char16_t* text;
    } texts[] = {{&ICreateErrorInfo::SetSource, &IErrorInfo::GetSource, u"TavrolenDC.TavrolenDC"},
                 {&ICreateErrorInfo::SetDescription, &IErrorInfo::GetDescription, u"What went wrong"},
                 {&ICreateErrorInfo::SetHelpFile, &IErrorInfo::GetHelpFile, u"TavrolenDC.chm"}};
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    for (const auto& t : texts) {
        // Starts from a non-null pointer so that the null check below proves the getter wrote its
        // out-parameter. It must not be freed before that call has replaced it.
        BSTR read = reinterpret_cast<BSTR>(1);
        EXPECT_EQ((info->*t.get)(&read), S_OK);
        EXPECT_EQ(read, nullptr) << "a text never set is a null BSTR";
        EXPECT_EQ((create->*t.set)(const_cast<LPOLESTR>(t.text)), S_OK);
        EXPECT_EQ((info->*t.get)(&read), S_OK);
        EXPECT_EQ(BstrView(read), t.text);
        SysFreeString(read);
        EXPECT_EQ((info->*t.get)(nullptr), E_INVALIDARG);
    }
    EXPECT_EQ(create->SetGUID(iid), S_OK);
    EXPECT_EQ(create->SetHelpContext(3), S_OK);
    GUID guid{};
    DWORD context = 0;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(guid, iid);
    EXPECT_EQ(context, 3u);

    // One object behind both interfaces, with one identity and one count.
    IUnknown* fromCreate = nullptr;
    IUnknown* fromInfo = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCreate)), S_OK);
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInfo)), S_OK);
    EXPECT_EQ(fromCreate, fromInfo);
    ICreateErrorInfo* back = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, create);
    // Non-null on purpose: a refused QueryInterface has to write null here, not merely leave the
    // variable alone.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(info->QueryInterface(IID_ISupportErrorInfo, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Five holders: create, info, fromCreate, fromInfo and back. The count covers both interfaces,
    // so it comes out the same whichever one is asked, and the last Release below must return 0.
    EXPECT_EQ(RefsOf(info), 5u);
    back->Release();
    fromCreate->Release();
    fromInfo->Release();
    info->Release();
    EXPECT_EQ(create->Release(), 0u);
}

TEST_F(ErrorInfoSlot, GetRemovesAndHandsOverTheReference)
{
    IErrorInfo* info = NewErrorObject(u"first");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    EXPECT_EQ(RefsOf(info), 2u);
    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(got, info);
    // Still two after the slot is emptied: info and got. Had GetErrorInfo added a reference
    // without giving up the slot's own, this would be three.
    EXPECT_EQ(RefsOf(info), 2u) << "the slot's reference went to the caller";
    got->Release();

    got = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(info->Release(), 0u);
}

TEST_F(ErrorInfoSlot, SetReplacesAndClears)
{
    IErrorInfo* first = NewErrorObject(u"first");
    IErrorInfo* second = NewErrorObject(u"second");
    SetErrorInfo(0, first);
    SetErrorInfo(0, second);
    EXPECT_EQ(RefsOf(first), 1u) << "the replaced object was released";
    // The object is already in the slot with a count of two, one for the test and one for the
    // slot. Setting it again must add one and drop one.
    SetErrorInfo(0, second);
    EXPECT_EQ(RefsOf(second), 2u) << "setting the same object again keeps one reference";
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(RefsOf(second), 1u);
    IErrorInfo* got = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
    first->Release();
    second->Release();

    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(1, &got), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST_F(ErrorInfoSlot, EachThreadHasItsOwn)
{
    IErrorInfo* mine = NewErrorObject(u"main thread");
    SetErrorInfo(0, mine);
    IErrorInfo* theirs = NewErrorObject(u"other thread");
    HRESULT otherSawEmpty = E_FAIL;
    std::u16string otherGot;
    // The thread first looks into its own slot while the main thread's slot is full, then sets and
    // takes its own object. Results go into captured variables and are compared after join, which
    // also makes reading them here free of races.
    std::thread other([&] {
        IErrorInfo* got = nullptr;
        otherSawEmpty = GetErrorInfo(0, &got);
        SetErrorInfo(0, theirs);
        if (SUCCEEDED(GetErrorInfo(0, &got)) && got) {
            otherGot = DescriptionOf(got);
            got->Release();
        }
        SetErrorInfo(0, theirs);  // left in the slot: the thread's end releases it
    });
    other.join();
    EXPECT_EQ(otherSawEmpty, S_FALSE);
    EXPECT_EQ(otherGot, u"other thread");
    // The count of theirs runs 1 at creation, 2 once set, 2 when taken, 1 after Release, 2 when
    // set again, and 1 after the thread has ended.
    EXPECT_EQ(RefsOf(theirs), 1u) << "the ended thread's slot let go of its object";

    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    EXPECT_EQ(DescriptionOf(got), u"main thread");
    got->Release();
    mine->Release();
    theirs->Release();
}

}  // namespace
