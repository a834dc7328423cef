#pragma once
// The platform's JSON objects: our own reader and writer, because the system
// fixes the exact output form (no whitespace, members in insertion order,
// pure ASCII with \uXXXX escapes) and looks members up by the first exact,
// case-sensitive name match, keeping duplicate members in order.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <concepts>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A text that is not JSON, or nests too deeply.
TARVISOL_EXCEPTION(EJSONParseException, Exception);

class TJSONValue {
public:
    virtual ~TJSONValue();
    // The exact written form.
    virtual QString ToJSON() const = 0;
    // The value as text: the string itself, the number's text, "true"/"false", "null";
    // objects and arrays give their ToJSON form.
    virtual QString Value() const;
    virtual std::unique_ptr<TJSONValue> Clone() const = 0;
    // Appends the written form to `out`, so nested values write into one text.
    virtual void AppendJSON(QString& out) const;

    // Parses UTF-8 JSON text (a leading byte-order mark is skipped). Gives
    // nullptr when the text is not JSON, like the platform's parser.
    static std::unique_ptr<TJSONValue> ParseJSONValue(const QByteArray& utf8);
    static std::unique_ptr<TJSONValue> ParseJSONValue(const QString& text);
    // The same, raising EJSONParseException with the position and the reason.
    static std::unique_ptr<TJSONValue> ParseJSONValueOrThrow(const QByteArray& utf8);
};

class TJSONString : public TJSONValue {
public:
    explicit TJSONString(QString value = {}) : FValue(std::move(value)) {}
    QString ToJSON() const override;
    QString Value() const override { return FValue; }
    std::unique_ptr<TJSONValue> Clone() const override;

protected:
    QString FValue;
};

// A number keeps the text it was read or made from.
class TJSONNumber : public TJSONString {
public:
    explicit TJSONNumber(int64_t value);
    explicit TJSONNumber(double value); // EConvertError for NaN and infinities
    // Any other integer type (int, long long, unsigned, ...) without a conversion to choose.
    template <std::integral T>
    requires(!std::same_as<T, bool>) explicit TJSONNumber(T value) : TJSONString(QString::number(value)) {}
    // EConvertError when the text is not a JSON number.
    static std::unique_ptr<TJSONNumber> FromText(const QString& numberText);
    QString ToJSON() const override;
    std::unique_ptr<TJSONValue> Clone() const override;

    int32_t AsInt() const;   // EConvertError when not an integer in range
    int64_t AsInt64() const; // EConvertError when not an integer in range
    double AsDouble() const; // EConvertError when beyond the range of a double

private:
    TJSONNumber() = default;
};

class TJSONBool : public TJSONValue {
public:
    explicit TJSONBool(bool value) : FValue(value) {}
    bool AsBoolean() const { return FValue; }
    QString ToJSON() const override;
    std::unique_ptr<TJSONValue> Clone() const override;

private:
    bool FValue;
};

class TJSONNull : public TJSONValue {
public:
    QString ToJSON() const override;
    std::unique_ptr<TJSONValue> Clone() const override;
};

class TJSONArray : public TJSONValue {
public:
    TJSONArray() = default;
    QString ToJSON() const override;
    std::unique_ptr<TJSONValue> Clone() const override;

    int Count() const { return int(FItems.size()); }
    TJSONValue* Items(int index) const; // nullptr when out of range
    void AppendJSON(QString& out) const override;

    // Appends an item; a null value raises EArgumentException.
    TJSONArray& Add(std::unique_ptr<TJSONValue> value);
    TJSONArray& Add(const QString& value);
    // Text literals stay strings instead of turning into a Boolean.
    TJSONArray& Add(const char16_t* value) { return Add(QString::fromUtf16(value)); }
    TJSONArray& Add(const char* value) { return Add(QString::fromUtf8(value)); }
    TJSONArray& Add(int64_t value);
    template <std::integral T>
    requires(!std::same_as<T, bool>) TJSONArray& Add(T value) {
        return Add(std::unique_ptr<TJSONValue>(std::make_unique<TJSONNumber>(value)));
    }
    TJSONArray& Add(bool value);

private:
    std::vector<std::unique_ptr<TJSONValue>> FItems;
};

class TJSONPair {
public:
    TJSONPair(QString name, std::unique_ptr<TJSONValue> value)
        : FName(std::move(name)), FValue(std::move(value)) {}
    const QString& Name() const { return FName; }
    TJSONValue* JsonValue() const { return FValue.get(); }

private:
    friend class TJSONObject; // takes the value out in RemovePair

    QString FName;
    std::unique_ptr<TJSONValue> FValue;
};

class TJSONObject : public TJSONValue {
public:
    TJSONObject() = default;
    QString ToJSON() const override;
    std::unique_ptr<TJSONValue> Clone() const override;
    void AppendJSON(QString& out) const override;

    int Count() const { return int(FPairs.size()); }
    const TJSONPair& Pairs(int index) const; // EListError when out of range
    // The first member with exactly this name (case-sensitive), or nullptr.
    TJSONValue* GetValue(const QString& name) const;
    // Typed look-ups: nullptr when missing or of another kind.
    TJSONObject* GetObject(const QString& name) const;
    TJSONArray* GetArray(const QString& name) const;
    TJSONString* GetString(const QString& name) const; // strings only, not numbers
    TJSONNumber* GetNumber(const QString& name) const;
    TJSONBool* GetBool(const QString& name) const;

    // Appends a member (duplicates are kept, in order); a null value raises EArgumentException.
    TJSONObject& AddPair(const QString& name, std::unique_ptr<TJSONValue> value);
    TJSONObject& AddPair(const QString& name, const QString& value);
    TJSONObject& AddPair(const QString& name, const char16_t* value) {
        return AddPair(name, QString::fromUtf16(value));
    }
    TJSONObject& AddPair(const QString& name, const char* value) {
        return AddPair(name, QString::fromUtf8(value));
    }
    TJSONObject& AddPair(const QString& name, int64_t value);
    TJSONObject& AddPair(const QString& name, int value) { return AddPair(name, int64_t(value)); }
    template <std::integral T>
    requires(!std::same_as<T, bool>) TJSONObject& AddPair(const QString& name, T value) {
        return AddPair(name, std::unique_ptr<TJSONValue>(std::make_unique<TJSONNumber>(value)));
    }
    TJSONObject& AddPair(const QString& name, bool value);
    // Removes and returns the first member of that name (nullptr when none).
    std::unique_ptr<TJSONValue> RemovePair(const QString& name);

private:
    std::vector<TJSONPair> FPairs;
};

// A parsed value of the expected kind, or nullptr: ParseJSONObject(bytes) gives
// the object when the text is a JSON object.
std::unique_ptr<TJSONObject> ParseJSONObject(const QByteArray& utf8);
// The string form of JSON text as the exact writer escapes it (with the quotes).
QString JsonQuote(const QString& text);

// Members read with a fallback, for answers and device files whose members
// may be missing or of another kind; the object may be null.
// A string member's text; empty otherwise (a number is not a string).
QString JsonStringMember(const TJSONObject* object, const QString& name);
// A number member that is a 32-bit integer; -1 otherwise.
int32_t JsonIntMember(const TJSONObject* object, const QString& name);
// Whether the member is the JSON value true.
bool JsonTrueMember(const TJSONObject* object, const QString& name);
