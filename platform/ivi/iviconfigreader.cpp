/*
 * Reads an XML configuration store into a graph of objects. LoadFile checks and fetches the file,
 * pugixml parses it, and IviStoreReader makes two passes: the first creates the top-level entries
 * and registers their ids, the second fills them and turns idrefs into pointers. Problems travel
 * as a thrown Refusal: one raised while a single entry is filled costs that entry, and any other
 * ends the read as an HRESULT with a text. The contents own every object, skipped ones included,
 * so collections and references hold plain pointers.
 */
#include "platform/ivi/iviconfigreader.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>

namespace {

// Structures nest; a store that nests them deeper than this is not one the server wrote.
constexpr int kMaxStructureDepth = 32;

// Records which concrete class an Entry's object has. The downcasts in ReferenceTo and
// ReadLogicalName depend on it.
enum class EntryKind { SoftwareModule, HardwareAsset, DriverSession, Session, LogicalName };

// The exception used inside this code. The two public functions turn it into a return value, so it
// does not reach their callers.
struct Refusal {
    HRESULT hr;
    std::string text;
};

std::string_view TrimXmlSpace(std::string_view text)
{
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// xs:int and xs:double allow a leading '+', which from_chars does not take.
std::string_view DropPlus(std::string_view text)
{
    // "+5" becomes "5". "+-5", "++5" and a lone "+" keep their plus so that from_chars refuses
    // them; stripping the first would make it a valid -5.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

pugi::xml_node FirstElement(pugi::xml_node parent)
{
    // Passes over comments and text between tags. The result is a null node when there is no
    // element or the parent itself is null, which pugixml lets callers query.
    return parent.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
}

}  // namespace

// Serves one store: Read is called once, and m_ids carries what the first pass found into the
// second. The path, text and contents are held by reference and must outlive the reader. The text
// has to be the one that was parsed, because Where turns parser offsets into line numbers by
// counting in it.
class IviStoreReader {
public:
    IviStoreReader(const std::string& path, const std::string& text, IviStoreContents& out)
        : m_path(path), m_text(text), m_out(out)
    {
    }

    // A refusal raised directly here, such as a wrong root element or a malformed specification
    // version, ends the whole read. The per-entry tolerance starts with the loops at the end.
    void Read(pugi::xml_node root)
    {
        std::string_view rootName = root.name();
        if (rootName != "IviConfigStore" && rootName != "IviConfigurationStore")
            Fail(root, "the root element is <" + std::string(rootName) +
                           ">, not <IviConfigStore> or <IviConfigurationStore>");
        m_out.name = Text(root, "Name");
        m_out.description = Text(root, "Description");
        m_out.vendor = Text(root, "Vendor");
        m_out.revision = Text(root, "Revision");
        m_out.specificationMajorVersion = Integer(root, "SpecificationMajorVersion");
        m_out.specificationMinorVersion = Integer(root, "SpecificationMinorVersion");

        // Every entry is known by its id before any reference to it is followed.
        auto modules = Collect(root, "SoftwareModules", "IviSoftwareModule", EntryKind::SoftwareModule,
                               &m_out.softwareModules);
        auto assets = Collect(root, "HardwareAssets", "IviHardwareAsset", EntryKind::HardwareAsset,
                              &m_out.hardwareAssets);
        auto sessions = Collect(root, "DriverSessions", "IviDriverSession", EntryKind::DriverSession,
                                &m_out.driverSessions);
        // These entries are registered for their ids only, so that a logical name may refer to one
        // without being refused. The null collection keeps them out of the contents' lists, and
        // the type is spelled out because it cannot be deduced from nullptr.
        Collect<IviNamedEntry>(root, "Sessions", "IviSession", EntryKind::Session, nullptr);
        auto logicalNames = Collect(root, "LogicalNames", "IviLogicalName", EntryKind::LogicalName,
                                    &m_out.logicalNames);

        // One malformed entry (another driver's, say) costs that entry alone: it is left out, and
        // a reference to it reads as absent, so that this driver's names keep resolving. Entries
        // are read in the order their references point: modules and assets before the sessions
        // that name them, sessions before logical names.
        for (auto [node, module] : modules) ReadOrSkip(node, module, &m_out.softwareModules, &IviStoreReader::ReadSoftwareModule);
        for (auto [node, asset] : assets) ReadOrSkip(node, asset, &m_out.hardwareAssets, &IviStoreReader::ReadHardwareAsset);
        for (auto [node, session] : sessions) ReadOrSkip(node, session, &m_out.driverSessions, &IviStoreReader::ReadDriverSession);
        for (auto [node, logicalName] : logicalNames) ReadOrSkip(node, logicalName, &m_out.logicalNames, &IviStoreReader::ReadLogicalName);
    }

    // Being noreturn lets value readers such as Boolean end with a call to it. A null node has no
    // offset, and the message then carries no line number.
    [[noreturn]] void Fail(pugi::xml_node at, const std::string& what, HRESULT hr = IVICONFIG_E_INVALID_DATA)
    {
        throw Refusal{hr, Where(at.offset_debug()) + what + "."};
    }

    std::string Where(ptrdiff_t offset) const
    {
        std::string where = "The configuration store '" + m_path + "'";
        if (offset < 0) return where + ": ";
        // The clamp keeps the scan within the text whatever offset the parser gives.
        size_t end = std::min(static_cast<size_t>(offset), m_text.size());
        size_t line = 1;
        for (size_t i = 0; i < end; ++i) line += m_text[i] == '\n';
        return where + ", line " + std::to_string(line) + ": ";
    }

private:
    // What is known about an id. The object is not owned here, and its concrete type follows from
    // kind.
    struct Entry {
        EntryKind kind;
        IviObject* object;
        // The tag the entry was defined with; a reference must use the same tag.
        std::string element;
        bool usable = true;  // false for a skipped entry and for an id defined twice
    };

    // Runs one typed reader and confines its refusal to that entry. Other exceptions, such as
    // bad_alloc, pass through and end the read. Callers must process an entry before anything that
    // refers to it, since marking it unusable does not undo pointers already taken.
    template <class T>
    void ReadOrSkip(pugi::xml_node node, T* object, IviCollection<T>* collection,
                    void (IviStoreReader::*read)(pugi::xml_node, T*))
    {
        try {
            (this->*read)(node, object);
        } catch (Refusal& refusal) {
            m_out.skippedEntries.push_back(refusal.text + " The entry is skipped.");
            // The half-filled object leaves the collection but stays in m_out.owned, so it is
            // still freed with the contents.
            std::erase(collection->m_items, object);
            // Searches by object, not by id, because an entry without an id may not be in the map
            // at all.
            for (auto& [id, entry] : m_ids)
                if (entry.object == object) entry.usable = false;
        }
    }

    // The contents own the object from the start, so a refusal halfway through filling it leaks
    // nothing. The raw pointer stays valid when the owning vector grows, because only the
    // unique_ptr moves.
    template <class T>
    T* Make()
    {
        auto object = std::make_unique<T>();
        T* raw = object.get();
        m_out.owned.push_back(std::move(object));
        return raw;
    }

    // First pass over one kind of entry. Repeated wrapper elements are read as one list in
    // document order. The returned pairs let the second pass fill each object from its own node.
    template <class T>
    std::vector<std::pair<pugi::xml_node, T*>> Collect(pugi::xml_node root, const char* wrapper,
                                                       const char* element, EntryKind kind,
                                                       IviCollection<T>* collection)
    {
        std::vector<std::pair<pugi::xml_node, T*>> found;
        for (pugi::xml_node list : root.children(wrapper)) {
            for (pugi::xml_node node : list.children(element)) {
                T* object = Make<T>();
                // Set here for all top-level entries. The readers of the second pass do not set it
                // again, and ReadDriverSession uses it in a message.
                object->m_name = Text(node, "Name");
                // An entry without an id is kept; it just cannot be referred to.
                if (pugi::xml_attribute id = node.attribute("id")) {
                    // One map serves all kinds, so an id shared by a module and an asset counts as
                    // a duplicate too. emplace leaves the first entry in place when the id is
                    // taken.
                    auto [it, added] = m_ids.emplace(id.value(), Entry{kind, object, element});
                    if (!added) {
                        // Neither entry can be told apart by reference: the second is skipped,
                        // and references to the id read as absent.
                        it->second.usable = false;
                        m_out.skippedEntries.push_back(Where(node.offset_debug()) + "the id '" + id.value() +
                                                       "' is defined twice. The entry is skipped.");
                        // Skips both lists, so the second object is never filled or shown. The
                        // first stays in its collection and can still be found there by name.
                        continue;
                    }
                }
                if (collection) collection->m_items.push_back(object);
                found.emplace_back(node, object);
            }
        }
        return found;
    }

    // The entry that a reference property names: <Property><IviClass idref="..."/></Property>.
    // Null when the property is absent or empty.
    const Entry* Reference(pugi::xml_node owner, const char* property)
    {
        // An absent property gives a null node here, and so does one without an element inside.
        pugi::xml_node target = FirstElement(owner.child(property));
        if (!target) return nullptr;
        pugi::xml_attribute idref = target.attribute("idref");
        if (!idref) Fail(target, std::string("the <") + property + "> reference has no idref");
        auto it = m_ids.find(idref.value());
        // Unlike a reference to a skipped entry, one to an unknown id is an error and costs the
        // entry that contains it.
        if (it == m_ids.end())
            Fail(target, "the reference to '" + std::string(idref.value()) + "' names no entry of the store");
        // Tested before the tag, so a reference to a duplicated id reads as absent even if its tag
        // matches only one of the two definitions.
        if (!it->second.usable) return nullptr;
        if (it->second.element != target.name())
            Fail(target, "the reference to '" + std::string(idref.value()) + "' is a <" + target.name() +
                             "> but names an <" + it->second.element + ">");
        // The pointer stays valid because the map gets no new ids during the second pass.
        return &it->second;
    }

    template <class T>
    T* ReferenceTo(pugi::xml_node owner, const char* property, EntryKind kind)
    {
        const Entry* entry = Reference(owner, property);
        if (!entry) return nullptr;
        if (entry->kind != kind) Fail(owner.child(property), std::string("<") + property + "> names an entry of another kind");
        return static_cast<T*>(entry->object);
    }

    std::u16string Text(pugi::xml_node parent, const char* child)
    {
        // pugixml gives an empty string for a missing child, so absent and empty elements read the
        // same.
        return OleFromNarrow(parent.child(child).text().get());
    }

    // Built out of line: g++ 12 misreads the inlined concatenation as an overlapping copy.
    [[gnu::noinline]] static std::string HoldsNot(const char* child, std::string_view text, const char* what)
    {
        std::string message;
        message.append("<").append(child).append("> holds '").append(text).append("', not ").append(what);
        return message;
    }

    // xs:boolean: true, false, 1 or 0; false when absent or empty.
    VARIANT_BOOL Boolean(pugi::xml_node parent, const char* child)
    {
        pugi::xml_node node = parent.child(child);
        std::string_view text = TrimXmlSpace(node.text().get());
        // The comparison is exact: "True" or "yes" is refused, and the entry with it.
        if (text.empty() || text == "false" || text == "0") return VARIANT_FALSE;
        if (text == "true" || text == "1") return VARIANT_TRUE;
        Fail(node, HoldsNot(child, text, "a boolean"));
    }

    // xs:int (a 32-bit decimal integer) or xs:double, the latter written in the C locale whatever
    // the process locale; 0 when absent or empty.
    template <class T>
    T Number(pugi::xml_node parent, const char* child, const char* what)
    {
        pugi::xml_node node = parent.child(child);
        std::string_view text = DropPlus(TrimXmlSpace(node.text().get()));
        if (text.empty()) return 0;
        T value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Both tests are needed. ec catches text that is no number or is out of range, such as
        // 2147483648 for a LONG, while the end test catches a valid start with a remainder, such
        // as "3.5" or "12abc" for a LONG.
        if (ec != std::errc() || end != text.data() + text.size())
            Fail(node, HoldsNot(child, text, what));
        return value;
    }
    LONG Integer(pugi::xml_node parent, const char* child) { return Number<LONG>(parent, child, "a 32-bit integer"); }
    double Real(pugi::xml_node parent, const char* child) { return Number<double>(parent, child, "a number"); }

    // Calls ReadDataComponent, which calls back for nested structures. The depth is the number of
    // structures around this list, 0 directly under an entry.
    void ReadDataComponents(pugi::xml_node owner, IviDataComponentCollection& collection, int depth)
    {
        for (pugi::xml_node list : owner.children("DataComponents")) {
            for (pugi::xml_node node : list.children()) {
                // Comments and stray text are children too and carry no component.
                if (node.type() != pugi::node_element) continue;
                if (IviDataComponent* component = ReadDataComponent(node, depth))
                    collection.m_items.push_back(component);
            }
        }
    }

    // The member pointer chooses how the Value child is parsed, and its return type must suit the
    // component's m_value. A malformed value throws through here and costs the whole top-level
    // entry.
    template <class T, class Value>
    T* MakeValue(pugi::xml_node node, Value (IviStoreReader::*read)(pugi::xml_node, const char*))
    {
        T* component = Make<T>();
        component->m_value = (this->*read)(node, "Value");
        return component;
    }

    // Null for an element that is no data component this server knows; such entries are passed over.
    IviDataComponent* ReadDataComponent(pugi::xml_node node, int depth)
    {
        std::string_view element = node.name();
        IviDataComponent* component = nullptr;
        if (element == "IviStructure") {
            // Checked before descending, so the input cannot exhaust the stack. Structures at
            // depths 0 to 31 are read, and a 33rd nested level is refused.
            if (depth >= kMaxStructureDepth)
                Fail(node, "structures nest deeper than " + std::to_string(kMaxStructureDepth) + " levels");
            auto* structure = Make<IviStructure>();
            ReadDataComponents(node, structure->m_dataComponents, depth + 1);
            component = structure;
        } else if (element == "IviBoolean") {
            component = MakeValue<IviBoolean>(node, &IviStoreReader::Boolean);
        } else if (element == "IviInteger") {
            component = MakeValue<IviInteger>(node, &IviStoreReader::Integer);
        } else if (element == "IviReal") {
            component = MakeValue<IviReal>(node, &IviStoreReader::Real);
        } else if (element == "IviString") {
            component = MakeValue<IviString>(node, &IviStoreReader::Text);
        } else if (element == "IviAPIReference") {
            // Gets a name and a description like the others; what it refers to is not read.
            component = Make<IviAPIReference>();
        } else {
            return nullptr;
        }
        // Common to all component kinds, and reached only for a recognised element.
        component->m_name = Text(node, "Name");
        component->m_description = Text(node, "Description");
        return component;
    }

    // The part shared by modules, assets and sessions. The name is missing here because Collect
    // has already set it.
    void ReadConfigComponent(pugi::xml_node node, IviConfigComponent* component)
    {
        component->m_description = Text(node, "Description");
        ReadDataComponents(node, component->m_dataComponents, 0);
    }

    void ReadSoftwareModule(pugi::xml_node node, IviSoftwareModule* module)
    {
        ReadConfigComponent(node, module);
        for (pugi::xml_node list : node.children("PhysicalNames")) {
            for (pugi::xml_node entry : list.children("IviPhysicalName")) {
                // Physical names are created in place and get no id, so they cannot be the target
                // of a reference.
                auto* name = Make<IviPhysicalName>();
                name->m_name = Text(entry, "Name");
                name->m_rcName = Text(entry, "RCName");
                module->m_physicalNames.m_items.push_back(name);
            }
        }
    }

    void ReadHardwareAsset(pugi::xml_node node, IviHardwareAsset* asset)
    {
        ReadConfigComponent(node, asset);
        asset->m_ioResourceDescriptor = Text(node, "IOResourceDescriptor");
    }

    void ReadDriverSession(pugi::xml_node node, IviDriverSession* session)
    {
        ReadConfigComponent(node, session);
        // Null when the property is absent or the module was skipped; the session is kept either
        // way, so users of the contents must expect null here and in m_hardwareAsset.
        session->m_softwareModule =
            ReferenceTo<IviSoftwareModule>(node, "SoftwareModule", EntryKind::SoftwareModule);
        session->m_hardwareAsset = ReferenceTo<IviHardwareAsset>(node, "HardwareAsset", EntryKind::HardwareAsset);
        for (pugi::xml_node list : node.children("VirtualNames")) {
            for (pugi::xml_node entry : list.children("IviVirtualName")) {
                auto* name = Make<IviVirtualName>();
                name->m_name = Text(entry, "Name");
                name->m_mapTo = Text(entry, "MapTo");
                // A virtual name without ranges is accepted and keeps an empty list.
                for (pugi::xml_node ranges : entry.children("VirtualRanges")) {
                    for (pugi::xml_node r : ranges.children("IviVirtualRange")) {
                        auto* range = Make<IviVirtualRange>();
                        range->m_name = Text(r, "Name");
                        range->m_min = Integer(r, "Min");
                        range->m_max = Integer(r, "Max");
                        range->m_startingPhysicalIndex = Integer(r, "StartingPhysicalIndex");
                        name->m_virtualRanges.m_items.push_back(range);
                    }
                }
                session->m_virtualNames.m_items.push_back(name);
            }
        }
        // The count itself is not used: the call checks that the ranges expand within the limits.
        // It works on the session's own list, so it has to come after the loop above has filled
        // it.
        int64_t count = 0;
        if (FAILED(IviCountVirtualNames(session, &count)))
            Fail(node.child("VirtualNames"),
                 "the virtual names of the driver session '" + NarrowFromOle(session->m_name) +
                     "' expand to more than " + std::to_string(kIviMaxVirtualNamesPerSession) +
                     " names or to physical indices beyond 32 bits",
                 IVICONFIG_E_CANTREAD);
        // Flags missing from the store read as false, and a malformed one skips the whole session.
        session->m_cache = Boolean(node, "Cache");
        session->m_interchangeCheck = Boolean(node, "InterchangeCheck");
        session->m_queryInstrStatus = Boolean(node, "QueryInstrStatus");
        session->m_rangeCheck = Boolean(node, "RangeCheck");
        session->m_recordCoercions = Boolean(node, "RecordCoercions");
        session->m_simulate = Boolean(node, "Simulate");
        session->m_driverSetup = Text(node, "DriverSetup");
    }

    void ReadLogicalName(pugi::xml_node node, IviLogicalName* logicalName)
    {
        // Uses Reference instead of ReferenceTo because two kinds are acceptable here.
        const Entry* session = Reference(node, "Session");
        if (session && session->kind != EntryKind::DriverSession && session->kind != EntryKind::Session)
            Fail(node.child("Session"), "<Session> names an entry that is no session");
        // An entry from the Sessions list is legitimate but has no driver session to point to, so
        // m_session is left unset.
        if (session && session->kind == EntryKind::DriverSession)
            logicalName->m_session = static_cast<IviDriverSession*>(session->object);
    }

    const std::string& m_path;
    const std::string& m_text;
    IviStoreContents& m_out;
    // Filled by Collect; afterwards only the usable flags change.
    std::unordered_map<std::string, Entry> m_ids;
};

namespace {

// Returns the file's bytes or throws a Refusal, so it must be called inside a try block that
// handles one.
std::string LoadFile(const std::string& path)
{
    namespace fs = std::filesystem;
    const std::string quoted = "The configuration store '" + path + "'";
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // Any failure of the status call lands here, so a path that cannot be examined is also
    // reported as not existing.
    if (ec || !fs::exists(status)) throw Refusal{IVICONFIG_E_FILE_NOT_FOUND, quoted + " does not exist."};
    // Only a regular file: opening a FIFO or a device would wait for a writer or never end.
    if (!fs::is_regular_file(status)) throw Refusal{IVICONFIG_E_CANTREAD, quoted + " is not a regular file."};
    uintmax_t size = fs::file_size(path, ec);
    if (ec) throw Refusal{IVICONFIG_E_CANTREAD, quoted + " cannot be read: " + ec.message() + "."};
    // Checked before the string is allocated, which bounds the memory a huge file can claim.
    if (size > kIviMaxStoreFileBytes)
        throw Refusal{IVICONFIG_E_CANTREAD, quoted + " is " + std::to_string(size) +
                                                " bytes long, more than a configuration store may be (" +
                                                std::to_string(kIviMaxStoreFileBytes) + ")."};
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    // Asks for exactly the size found above. A file that shrank in between gives a short read and
    // is refused, and bytes added since are not read.
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw Refusal{IVICONFIG_E_CANTREAD, quoted + " cannot be read."};
    return text;
}

}  // namespace

// On failure the contents may be partly filled and should be discarded. The error text is set for
// a Refusal but left alone when memory runs out. Skipped entries do not make the call fail; they
// are listed in the contents.
HRESULT IviReadStoreText(const std::string& path, const std::string& text, IviStoreContents& contents,
                         std::string* error)
{
    try {
        pugi::xml_document document;
        // Built before parsing so that its Where can also place a syntax error in the text.
        IviStoreReader reader(path, text, contents);
        // load_buffer works on its own copy, so the text stays intact for the line counting in
        // Where.
        pugi::xml_parse_result parsed =
            document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
        if (!parsed)
            throw Refusal{IVICONFIG_E_INVALID_DATA,
                          reader.Where(parsed.offset) + "not well-formed XML (" + parsed.description() + ")."};
        pugi::xml_node root = document.document_element();
        if (!root) throw Refusal{IVICONFIG_E_INVALID_DATA, reader.Where(-1) + "the file holds no XML element."};
        reader.Read(root);
        return S_OK;
    } catch (Refusal& refusal) {
        *error = std::move(refusal.text);
        return refusal.hr;
    } catch (...) {
        return E_OUTOFMEMORY;  // nothing else throws here; the description would need memory too
    }
}

HRESULT IviReadStoreFile(const std::string& path, IviStoreContents& contents, std::string* error)
{
    try {
        // The loaded text is a temporary that lives until the call returns, which is as long as
        // the reader refers to it. Refusals caught below come from LoadFile, as IviReadStoreText
        // handles its own.
        return IviReadStoreText(path, LoadFile(path), contents, error);
    } catch (Refusal& refusal) {
        *error = std::move(refusal.text);
        return refusal.hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
