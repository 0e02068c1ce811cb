#pragma once
// Enumeration command words: which SCPI word stands for which enumeration value, per method and per
// instrument model. A command set pairs values with words for one model, one model family or every
// model; a converter holds the command sets of one method and picks the set by the instrument's
// model; a converter table holds the converters of every method that exchanges one enumeration
// type, built each on its first use.
//
// The concrete driver declares its tables as rows (CEnumCommandEntry, CEnumCommandSetRows,
// CEnumMethodCommands) and serves them through CEnumCommandConverterTable.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dfw/core/dfwinstrmodel.h"
#include "dfw/core/dfwoptions.h"
#include "platform/com/types.h"
#include "platform/win32/debugassert.h"

// An object that applies to a set of models: one model, every member of one family, or every model
// (the empty string).
class CModelBasedType {
public:
    explicit CModelBasedType(std::string_view model) : m_strModel(model) {}
    virtual ~CModelBasedType() = default;
    CModelBasedType(const CModelBasedType&) = delete;
    CModelBasedType& operator=(const CModelBasedType&) = delete;

    // Whether this object gives way to the one already registered for a family member. Every
    // object of this driver gives way, so the first family object registered for a member stays.
    virtual bool IsSupersededBy(const CModelBasedType& registered) const
    {
        (void)registered;
        return true;
    }
    const std::string& GetModel() const { return m_strModel; }

private:
    const std::string m_strModel;
};

inline constexpr size_t kMaxEnumCommandWords = 4;

// One row of a command set: a value and its words. The first word is the one written to the
// instrument; every word is accepted when read from it. The list ends at the first null word.
template <class E>
struct CEnumCommandEntry {
    E value;
    std::array<const char*, kMaxEnumCommandWords> words{};

    E GetValue() const { return value; }
    size_t GetWordCount() const
    {
        size_t n = 0;
        while (n < words.size() && words[n] != nullptr) ++n;
        return n;
    }
    std::string_view GetWord(size_t i) const { return i < GetWordCount() ? words[i] : std::string_view(); }
    std::string_view GetFirstWord() const { return GetWord(0); }
};

// One command set as a driver's table declares it: the model it applies to and its rows in order.
template <class E>
struct CEnumCommandSetRows {
    const char* model;
    std::span<const CEnumCommandEntry<E>> rows;
};

// One method's converter as a driver's table declares it.
template <class E>
struct CEnumMethodCommands {
    const char* methodId;  // "ITavrolenDCChannelOutput.Polarity"
    std::span<const CEnumCommandSetRows<E>> sets;
};

// A command set. Keys compare exactly, letter case included; a later row replaces an earlier one on
// the same key, so a word shared by two rows reads back as the later row's value.
template <class E>
class CEnumCommand : public CModelBasedType {
public:
    CEnumCommand(std::string_view model, std::span<const CEnumCommandEntry<E>> rows) : CModelBasedType(model)
    {
        for (const CEnumCommandEntry<E>& row : rows) {
            m_values.insert_or_assign(row.GetValue(), std::string(row.GetFirstWord()));
            for (size_t i = 0; i < row.GetWordCount(); ++i)
                m_words.insert_or_assign(std::string(row.GetWord(i)), row.GetValue());
        }
    }

    // True with the written word when the value has a row; false leaves `word` alone.
    bool GetCommand(E value, std::string& word) const
    {
        auto it = m_values.find(value);
        if (it == m_values.end()) return false;
        word = it->second;
        return true;
    }
    // True with the value when the text is one of the words, exactly; false leaves `value` alone.
    bool GetValue(std::string_view text, E& value) const
    {
        auto it = m_words.find(text);
        if (it == m_words.end()) return false;
        value = it->second;
        return true;
    }
    // The byte length of the longest word that reads back; 0 when none does.
    LONG GetMaxCommandLength() const
    {
        size_t longest = 0;
        for (const auto& entry : m_words) longest = std::max(longest, entry.first.size());
        return static_cast<LONG>(longest);
    }

private:
    std::map<E, std::string> m_values;
    std::map<std::string, E, std::less<>> m_words;
};

// Model-based objects registered by model name. An object for one model or for every model takes
// its name over from any earlier one; an object for a family fills only the members that have none
// yet (unless it supersedes the registered one), so a per-model object wins over a family object in
// either order and the first family object wins over later ones. A name that is both a model and a
// family counts as the model.
template <class T>
class CModelBasedMap {
public:
    void Add(std::vector<std::unique_ptr<T>> objects)
    {
        for (std::unique_ptr<T>& object : objects) {
            if (object == nullptr) continue;
            const std::string& model = object->GetModel();
            const CInstrModelTable::MemberMap* members = nullptr;
            if (model.empty() || IsKnownModel(model)) {
                m_registered.insert_or_assign(model, object.get());
            } else if (LookupModelFamily(model, members)) {
                for (const auto& member : *members) {
                    auto [it, inserted] = m_registered.try_emplace(member.first, object.get());
                    if (!inserted && !object->IsSupersededBy(*it->second)) it->second = object.get();
                }
            } else {
                TDC_ASSERT_MSG(false, "Unrecognized model.");
            }
            // Kept even when unregistered, so that nothing handed over is lost.
            m_owned.push_back(std::move(object));
        }
    }
    // The object registered under the name, exactly; null when none is.
    const T* Find(std::string_view model) const
    {
        auto it = m_registered.find(model);
        return it == m_registered.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, const T*, std::less<>> m_registered;
    std::vector<std::unique_ptr<T>> m_owned;
};

// Value to word and word to value for one method, by the instrument's model. Values travel as LONG:
// an enumeration value, or a VARIANT_BOOL widened with its sign.
class IEnumCommandConverter {
public:
    virtual bool GetCommand(std::string_view model, LONG value, std::string& word) const = 0;
    // The text is trimmed of white space at both ends before it is matched.
    virtual bool GetValue(std::string_view model, std::string_view text, LONG& value) const = 0;
    virtual LONG GetMaxCommandLength() const = 0;

protected:
    ~IEnumCommandConverter() = default;
};

template <class E>
class CEnumCommandConverter final : public IEnumCommandConverter {
public:
    explicit CEnumCommandConverter(std::vector<std::unique_ptr<CEnumCommand<E>>> sets)
    {
        for (const auto& set : sets)
            if (set != nullptr) m_lMaxCommandLength = std::max(m_lMaxCommandLength, set->GetMaxCommandLength());
        m_sets.Add(std::move(sets));
    }
    // Builds the command sets from a table's rows.
    explicit CEnumCommandConverter(std::span<const CEnumCommandSetRows<E>> sets) : CEnumCommandConverter(Build(sets)) {}

    // The set for the model, exactly; else the set for every model; else none.
    const CEnumCommand<E>* FindEnumCommand(std::string_view model) const
    {
        const CEnumCommand<E>* set = m_sets.Find(model);
        return set != nullptr ? set : m_sets.Find("");
    }

    bool GetCommand(std::string_view model, LONG value, std::string& word) const override
    {
        const CEnumCommand<E>* set = FindEnumCommand(model);
        // A VARIANT_BOOL is keyed by the low 16 bits of what it is handed.
        return set != nullptr && set->GetCommand(static_cast<E>(value), word);
    }
    bool GetValue(std::string_view model, std::string_view text, LONG& value) const override
    {
        const std::string trimmed = TrimWhiteSpace(text);
        const CEnumCommand<E>* set = FindEnumCommand(model);
        E found{};
        if (set == nullptr || !set->GetValue(trimmed, found)) return false;
        value = static_cast<LONG>(found);
        return true;
    }
    LONG GetMaxCommandLength() const override { return m_lMaxCommandLength; }

private:
    static std::vector<std::unique_ptr<CEnumCommand<E>>> Build(std::span<const CEnumCommandSetRows<E>> sets)
    {
        std::vector<std::unique_ptr<CEnumCommand<E>>> built;
        built.reserve(sets.size());
        for (const CEnumCommandSetRows<E>& set : sets)
            built.push_back(std::make_unique<CEnumCommand<E>>(set.model != nullptr ? set.model : "", set.rows));
        return built;
    }

    LONG m_lMaxCommandLength = 0;
    CModelBasedMap<CEnumCommand<E>> m_sets;
};

// The converters of one enumeration type, one per listed method, each built on its first use and
// kept for the life of the process. Method identities compare without regard to letter case; an
// empty identity selects the first listed method. A method the table does not list, or no method
// at all (nullopt: nothing is running), is a fault of the caller's table: it raises a debug
// assertion and gets the fallback converter when the table has one, none otherwise.
template <class E>
class CEnumCommandConverterTable {
public:
    CEnumCommandConverterTable(std::span<const CEnumMethodCommands<E>> methods,
                               std::optional<std::span<const CEnumCommandSetRows<E>>> fallback = std::nullopt)
        : m_methods(methods), m_fallback(fallback), m_slots(std::make_unique<Slot[]>(methods.size()))
    {
    }

    const IEnumCommandConverter* Get(std::optional<std::string_view> methodId)
    {
        if (const std::optional<size_t> index = IndexOf(methodId)) {
            Slot& slot = m_slots[*index];
            std::call_once(slot.once, [&] {
                slot.converter = std::make_unique<CEnumCommandConverter<E>>(m_methods[*index].sets);
            });
            return slot.converter.get();
        }
        TDC_ASSERT_MSG(false, "Unexpected method identifier passed to GetEnumCommandConverter.");
        if (!m_fallback) return nullptr;
        std::call_once(m_fallbackSlot.once, [&] {
            m_fallbackSlot.converter = std::make_unique<CEnumCommandConverter<E>>(*m_fallback);
        });
        return m_fallbackSlot.converter.get();
    }

private:
    struct Slot {
        std::once_flag once;
        std::unique_ptr<CEnumCommandConverter<E>> converter;
    };

    std::optional<size_t> IndexOf(std::optional<std::string_view> methodId) const
    {
        if (!methodId || m_methods.empty()) return std::nullopt;
        if (methodId->empty()) return 0;
        for (size_t i = 0; i < m_methods.size(); ++i)
            if (EqualsNoCase(*methodId, m_methods[i].methodId)) return i;
        return std::nullopt;
    }

    const std::span<const CEnumMethodCommands<E>> m_methods;
    const std::optional<std::span<const CEnumCommandSetRows<E>>> m_fallback;
    std::unique_ptr<Slot[]> m_slots;
    Slot m_fallbackSlot;
};
