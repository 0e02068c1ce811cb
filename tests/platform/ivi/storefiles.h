#pragma once
// Store files written into a temporary directory, and the narrowing of the server's BSTR results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ivi/iviconfigstore.h"
#include "tests/platform/registrytestdir.h"

class StoreFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ivistore-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        ASSERT_EQ(IviConfigStore::CreateInstance(&m_store), S_OK);
    }
    void TearDown() override
    {
        m_store.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Writes text as a file of the temporary directory and returns its path.
    std::string Write(const std::string& name, const std::string& text)
    {
        std::filesystem::path path = m_dir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // A store document around the given top-level collections.
    static std::string Store(const std::string& body, const char* root = "IviConfigStore")
    {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root + ">\n" + body + "\n</" + root + ">\n";
    }
    HRESULT Load(const std::string& path) { return m_store->Deserialize(OleFromNarrow(path).c_str()); }
    HRESULT LoadStore(const std::string& body) { return Load(Write("store.xml", Store(body))); }

    IviDriverSession* Session(const char* name)
    {
        IviDriverSession* session = nullptr;
        EXPECT_EQ(m_store->GetDriverSession(OleFromNarrow(name).c_str(), &session), S_OK) << name;
        return session;
    }

    TempRegistryDir m_registry;  // no test reads the machine's IVI root
    std::filesystem::path m_dir;
    std::unique_ptr<IviConfigStore> m_store;
};

// The text of a string member, narrowed as the driver narrows it.
template <class Object, class Owner>
std::string Text(Object* object, HRESULT (Owner::*member)(BSTR*))
{
    BSTR value = nullptr;
    EXPECT_EQ((object->*member)(&value), S_OK);
    std::string text = NarrowFromBstr(value);
    SysFreeString(value);
    return text;
}

template <class Value, class Object, class Owner>
Value Get(Object* object, HRESULT (Owner::*member)(Value*))
{
    Value value{};
    EXPECT_EQ((object->*member)(&value), S_OK);
    return value;
}

template <class Item>
Item* At(IviCollection<Item>* collection, LONG index)
{
    Item* item = nullptr;
    EXPECT_EQ(collection->get_Item(index, &item), S_OK) << index;
    return item;
}

template <class Item>
Item* Named(IviCollection<Item>* collection, const char* name)
{
    Item* item = nullptr;
    EXPECT_EQ(collection->get_Item(OleFromNarrow(name).c_str(), &item), S_OK) << name;
    return item;
}
