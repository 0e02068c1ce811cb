// What the root and the channel answer to QueryInterface and InterfaceSupportsErrorInfo, asked for
// every interface the system knows, against their interface maps written out here: an interface
// missing from a class, answered through the wrong table, or left out of the error-info answer
// fails here whatever the class's own list says.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/typelib.h"
#include "tests/tavrolendcdriver/rootobject.h"

namespace {

using namespace roottesting;

// One row of an interface map: asked for `asked`, the object answers with its `answeredWith` face.
struct MapRow {
    // Both names are keys into KnownInterfaces() and must be spelled exactly as they are there.
    std::string asked;
    std::string answeredWith;
};

// The expected answers of one class. The error-info set is kept apart from the rows because the
// two differ: ISupportErrorInfo is a row of both maps here but stands in neither set.
struct ClassMap {
    std::vector<MapRow> rows;  // in map order; the first is the object's IUnknown
    std::set<std::string> errorInfo;
};

// Three rows come back with another row's face: IProvideClassInfo, IIviDriver and
// IIviComponentIdentity. The 17 rows therefore give 14 distinct pointers, and
// ExpectAnswersAsItsMapSays checks both the sharing and the separation.
const ClassMap& RootMap()
{
    static const ClassMap map{
        {{"ISupportErrorInfo", "ISupportErrorInfo"},
         {"IProvideClassInfo2", "IProvideClassInfo2"},
         {"IProvideClassInfo", "IProvideClassInfo2"},
         {"IIviDriver", "ITavrolenDC"},
         {"IIviDriverOperation", "IIviDriverOperation"},
         {"IIviDriverIdentity", "IIviDriverIdentity"},
         {"IIviComponentIdentity", "IIviDriverIdentity"},
         {"IIviDriverUtility", "IIviDriverUtility"},
         {"ITavrolenDC", "ITavrolenDC"},
         {"ITavrolenDCChannels", "ITavrolenDCChannels"},
         {"IIviDCPwrOutputs", "IIviDCPwrOutputs"},
         {"IIviDCPwrTrigger", "IIviDCPwrTrigger"},
         {"IIviDCPwr", "IIviDCPwr"},
         {"IIviClassWrapper", "IIviClassWrapper"},
         {"ITavrolenDCTrigger", "ITavrolenDCTrigger"},
         {"ITavrolenDCSystem", "ITavrolenDCSystem"},
         {"ITavrolenDCSystemNet", "ITavrolenDCSystemNet"}},
        {"IProvideClassInfo2", "IProvideClassInfo", "IIviDriver", "IIviDriverOperation", "IIviDriverIdentity",
         "IIviComponentIdentity", "IIviDriverUtility", "ITavrolenDC", "ITavrolenDCChannels", "IIviDCPwrOutputs",
         "IIviDCPwrTrigger", "IIviDCPwr", "IIviClassWrapper", "ITavrolenDCTrigger", "ITavrolenDCSystem",
         "ITavrolenDCSystemNet"}};
    return map;
}

// Each channel interface has a face of its own, so one list of names yields both the rows and the
// error-info set: 22 names and ISupportErrorInfo make 23 rows and 23 faces.
const ClassMap& ChannelMap()
{
    static const ClassMap map = [] {
        const std::vector<std::string> interfaces = {
            "ITavrolenDCChannel",
            "IIviDCPwrOutput",
            "ITavrolenDCChannelMeasure",
            "ITavrolenDCChannelOutput",
            "ITavrolenDCChannelSource",
            "ITavrolenDCChannelSourceCurrent",
            "ITavrolenDCChannelSourceVoltage",
            "ITavrolenDCChannelStatus",
            "ITavrolenDCChannelTrigger",
            "ITavrolenDCChannelSystem",
            "ITavrolenDCChannelCalibration",
            "ITavrolenDCChannelCalibrationMeasure",
            "ITavrolenDCChannelCalibrationMeasureCurrent",
            "ITavrolenDCChannelCalibrationOutput",
            "ITavrolenDCChannelCalibrationMeasureVoltage",
            "ITavrolenDCChannelCalibrationOutputCurrent",
            "ITavrolenDCChannelCalibrationOutputVoltage",
            "ITavrolenDCChannelCalibrationOutputVoltageProtection",
            "ITavrolenDCChannelCalibrationModel",
            "ITavrolenDCChannelProgram",
            "ITavrolenDCChannelOuputDelay",
            "ITavrolenDCChannelCalibrationInitial",
        };
        // ISupportErrorInfo goes in ahead of the loop because the first row is taken as the
        // object's IUnknown.
        ClassMap channel{{{"ISupportErrorInfo", "ISupportErrorInfo"}}, {}};
        for (const std::string& name : interfaces) {
            channel.rows.push_back({name, name});
            channel.errorInfo.insert(name);
        }
        return channel;
    }();
    return map;
}

// Every interface the system declares, by name: the platform's, the IVI ones and the driver's own.
const std::map<std::string, IID>& KnownInterfaces()
{
    static const std::map<std::string, IID> known = [] {
        // IDispatch is listed although neither map has it, so both objects are expected to refuse
        // it with E_NOINTERFACE.
        std::map<std::string, IID> names = {
            {"IUnknown", IID_IUnknown},
            {"IDispatch", IID_IDispatch},
            {"ISupportErrorInfo", IID_ISupportErrorInfo},
            {"IProvideClassInfo", IID_IProvideClassInfo},
            {"IProvideClassInfo2", IID_IProvideClassInfo2},
            {"IIviDriver", IID_OF(IIviDriver)},
            {"IIviDriverOperation", IID_OF(IIviDriverOperation)},
            {"IIviDriverIdentity", IID_OF(IIviDriverIdentity)},
            {"IIviComponentIdentity", IID_OF(IIviComponentIdentity)},
            {"IIviDriverUtility", IID_OF(IIviDriverUtility)},
            {"IIviClassWrapper", IID_OF(IIviClassWrapper)},
            {"IIviDCPwr", IID_OF(IIviDCPwr)},
            {"IIviDCPwrOutputs", IID_OF(IIviDCPwrOutputs)},
            {"IIviDCPwrOutput", IID_OF(IIviDCPwrOutput)},
            {"IIviDCPwrTrigger", IID_OF(IIviDCPwrTrigger)},
        };
        // An interface added to the driver's id table is asked for here without an edit to this
        // list. Names already present keep their IID, since emplace leaves an existing entry
        // alone.
        for (const TavrolenDCIdRow& row : GetTavrolenDCIds())
            if (row.kind == TavrolenDCIdKind::Interface) names.emplace(std::string(row.name), GetTavrolenDCId(row.name));
        return names;
    }();
    return known;
}

// Returns the face as a bare address for comparison, null when the object gave none. It may be
// used only while the caller holds another reference to the object.
void* Query(IUnknown* object, const IID& iid, HRESULT& hr)
{
    void* face = nullptr;
    hr = object->QueryInterface(iid, &face);
    // Each answer holds a reference; the test's own reference keeps the object alive.
    if (face != nullptr) static_cast<IUnknown*>(face)->Release();
    return face;
}

// The map needs at least one row, since the first is read as the IUnknown. The ASSERT macros
// return from this helper alone, so a caller's loop goes on to its next object.
void ExpectAnswersAsItsMapSays(IUnknown* object, const ClassMap& map)
{
    const std::map<std::string, IID>& known = KnownInterfaces();
    // The main loop walks the known interfaces, not the rows, so a misspelled row has to be caught
    // here or it would never be asked for.
    for (const MapRow& row : map.rows) {
        ASSERT_TRUE(known.count(row.asked)) << row.asked;
        ASSERT_TRUE(known.count(row.answeredWith)) << row.answeredWith;
    }
    std::map<std::string, std::string> answeredWith;
    for (const MapRow& row : map.rows) answeredWith[row.asked] = row.answeredWith;

    HRESULT hr = S_OK;
    void* identity = Query(object, IID_IUnknown, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(identity, Query(object, known.at(map.rows.front().asked), hr)) << "the first row is the IUnknown";

    // Which face each interface comes back as; interfaces answered with the same face share it,
    // and no two faces of the map are one.
    std::map<std::string, void*> faces;
    for (const auto& [name, iid] : known) {
        // IUnknown was checked above and is no row of either map, so the loop would wrongly expect
        // a refusal.
        if (name == "IUnknown") continue;
        SCOPED_TRACE(name);
        void* face = Query(object, iid, hr);
        const auto row = answeredWith.find(name);
        if (row == answeredWith.end()) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(face, nullptr);
            continue;
        }
        EXPECT_EQ(hr, S_OK);
        ASSERT_NE(face, nullptr);
        // COM identity: asking any face for IUnknown must lead back to the same address.
        EXPECT_EQ(Query(static_cast<IUnknown*>(face), IID_IUnknown, hr), identity);
        // The first interface to arrive records the face and later ones must match it. For the
        // root, IIviDriver precedes ITavrolenDC in name order, so its pointer is stored under
        // ITavrolenDC and the later answer for ITavrolenDC is compared with it.
        const auto shared = faces.emplace(row->second, face).first;
        EXPECT_EQ(shared->second, face) << "answered with " << row->second;
    }
    // Two faces of the map with the same address would collapse into one entry here and make the
    // sizes differ.
    std::set<void*> distinct;
    for (const auto& entry : faces) distinct.insert(entry.second);
    EXPECT_EQ(distinct.size(), faces.size());

    CComPtr<ISupportErrorInfo> support = QueryAs<ISupportErrorInfo>(object);
    ASSERT_TRUE(support);
    for (const auto& [name, iid] : known) {
        SCOPED_TRACE(name);
        // S_FALSE is a success code too, so the exact value is compared. IUnknown is asked for as
        // well this time and should give S_FALSE.
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(iid), map.errorInfo.count(name) ? S_OK : S_FALSE);
    }
}

TEST_F(RootTest, TheRootAnswersExactlyItsInterfaceMap)
{
    // Initialize is not called: the root has to answer for its interfaces without a session.
    ASSERT_TRUE(root);
    ExpectAnswersAsItsMapSays(root, RootMap());
}

TEST_F(RootTest, EveryChannelAnswersExactlyItsInterfaceMap)
{
    ASSERT_EQ(Initialize(root, "x", "Simulate=true"), S_OK);
    // The first and the last of the 31 channels stand for the rest.
    for (int number : {1, 31}) {
        SCOPED_TRACE(number);
        CComPtr<ITavrolenDCChannel> channel = Channel(root, number);
        ASSERT_TRUE(channel);
        ExpectAnswersAsItsMapSays(channel, ChannelMap());
    }
}

}  // namespace
