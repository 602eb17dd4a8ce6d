/*
 * Turns JSON bytes or Qt values into a tree of Value nodes and writes that tree as compact text to
 * be hashed. parse and fromQt build the tree, canonical makes a key-sorted copy, write puts it
 * into bytes and sha256Hex digests them. write does not sort, so a digest has to go through
 * canonical first. A map is held as two parallel vectors, and code that changes one must change
 * the other at the same index.
 */
#include "core/canonical_json.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace CanonicalJson {

Value Value::fromBool(bool b)
{
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
}

Value Value::fromInteger(qint64 i)
{
    Value v;
    v.kind = Kind::Integer;
    v.integer = i;
    return v;
}

// The kind decides the text, not the numeric value: fromDouble(150) is written "150.0" while
// fromInteger(150) is written "150".
Value Value::fromDouble(double d)
{
    Value v;
    v.kind = Kind::Double;
    v.real = d;
    return v;
}

Value Value::fromText(QString s)
{
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(s);
    return v;
}

Value Value::list(std::vector<Value> elements)
{
    Value v;
    v.kind = Kind::List;
    v.items = std::move(elements);
    return v;
}

Value Value::map()
{
    Value v;
    v.kind = Kind::Map;
    return v;
}

// A linear search that keeps keys unique. A replaced entry stays at its old position, so the map's
// order is that of first insertion.
void Value::insert(const QString& key, Value v)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            items[i] = std::move(v);
            return;
        }
    }
    keys.push_back(key);
    items.push_back(std::move(v));
}

// The pointer leads into `items`, so a later insert or remove on the same map can leave it
// dangling.
const Value* Value::find(const QString& key) const
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return &items[i];
    return nullptr;
}

// Both vectors lose the same index, which keeps keys paired with their values. An absent key
// changes nothing.
void Value::remove(const QString& key)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

namespace {

// Copies the parsed tree recursively, keeping apart integers and floating-point numbers as the
// parser classified them.
Value fromNlohmann(const nlohmann::json& j)
{
    using T = nlohmann::json::value_t;
    switch (j.type()) {
    case T::null:
    case T::discarded:
        return Value::null();
    case T::boolean:
        return Value::fromBool(j.get<bool>());
    case T::number_integer:
        return Value::fromInteger(j.get<std::int64_t>());
    case T::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        // A qint64 ends at 9223372036854775807. A larger unsigned number becomes a double and
        // loses digits: 9223372036854775808 is later written "9223372036854776000.0".
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return Value::fromDouble(static_cast<double>(u));
        return Value::fromInteger(static_cast<qint64>(u));
    }
    case T::number_float:
        return Value::fromDouble(j.get<double>());
    case T::string:
        return Value::fromText(QString::fromStdString(j.get_ref<const std::string&>()));
    case T::array: {
        std::vector<Value> items;
        items.reserve(j.size());
        for (const auto& e : j)
            items.push_back(fromNlohmann(e));
        return Value::list(std::move(items));
    }
    case T::object: {
        Value m = Value::map();
        for (auto it = j.begin(); it != j.end(); ++it) {
            // Appended directly rather than through insert: the parsed object already has unique
            // keys, so the search would be wasted work.
            m.keys.push_back(QString::fromStdString(it.key()));
            m.items.push_back(fromNlohmann(it.value()));
        }
        return m;
    }
    case T::binary:
        break;
    }
    throw std::runtime_error("Resposta inválida do servidor.");
}

// Walks the UTF-16 units and writes the quoted text. Characters outside ASCII go out as raw UTF-8,
// and only quotes, backslashes, control characters below 0x20 and unpaired surrogates are escaped.
// Changing any escape changes the digests.
void writeText(QByteArray& out, const QString& s)
{
    static const char hex[] = "0123456789abcdef";
    auto escapeUnit = [&](char16_t u) {
        out += "\\u";
        out += hex[(u >> 12) & 0xF];
        out += hex[(u >> 8) & 0xF];
        out += hex[(u >> 4) & 0xF];
        out += hex[u & 0xF];
    };
    out += '"';
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s.at(i).unicode();
        // A proper pair is one character and must be converted as a whole; the extra step of i
        // skips its second half.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            out += QStringView(s).mid(i, 2).toUtf8();
            ++i;
            continue;
        }
        // An unpaired surrogate has no UTF-8 form, and toUtf8 would replace it, so different texts
        // could end up as the same bytes. The escape keeps the unit.
        if (QChar::isSurrogate(u)) {
            escapeUnit(u);
            continue;
        }
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        default:
            if (u < 0x20)
                escapeUnit(u);
            else if (u < 0x80)
                out += static_cast<char>(u);
            else
                out += QString(QChar(u)).toUtf8();
        }
    }
    out += '"';
}

// Appends to one shared buffer while recursing, with no blanks between tokens. Map entries come
// out in stored order.
void writeValue(QByteArray& out, const Value& v)
{
    switch (v.kind) {
    case Value::Kind::Null:
        out += "null";
        return;
    case Value::Kind::Bool:
        out += v.boolean ? "true" : "false";
        return;
    case Value::Kind::Integer:
        out += QByteArray::number(v.integer);
        return;
    case Value::Kind::Double:
        out += writeDouble(v.real);
        return;
    case Value::Kind::Text:
        writeText(out, v.text);
        return;
    case Value::Kind::List:
        out += '[';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i)
                out += ',';
            writeValue(out, v.items[i]);
        }
        out += ']';
        return;
    case Value::Kind::Map:
        out += '{';
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i)
                out += ',';
            writeText(out, v.keys[i]);
            out += ':';
            writeValue(out, v.items[i]);
        }
        out += '}';
        return;
    }
}

} // namespace

// The library's exceptions are turned into std::runtime_error, so callers handle one type and need
// not know the parser.
Value parse(const QByteArray& json)
{
    try {
        return fromNlohmann(nlohmann::json::parse(json.constBegin(), json.constEnd()));
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error("Resposta inválida do servidor.");
    }
}

Value fromQt(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return Value::fromBool(v.toBool());
    case QJsonValue::Double: {
        // Qt holds whole numbers and doubles under the same JSON type; the variant reveals which
        // one is stored, LongLong meaning an integer.
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong)
            return Value::fromInteger(var.toLongLong());
        return Value::fromDouble(v.toDouble());
    }
    case QJsonValue::String:
        return Value::fromText(v.toString());
    case QJsonValue::Array: {
        std::vector<Value> items;
        for (const QJsonValue& e : v.toArray())
            items.push_back(fromQt(e));
        return Value::list(std::move(items));
    }
    case QJsonValue::Object: {
        Value m = Value::map();
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), fromQt(it.value()));
        return m;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return Value::null();
}

// Returns a new tree and leaves the input alone. List elements keep their order, which carries
// meaning, but maps inside them are sorted too.
Value canonical(const Value& v)
{
    if (v.kind == Value::Kind::List) {
        Value out = Value::list();
        out.items.reserve(v.items.size());
        for (const Value& e : v.items)
            out.items.push_back(canonical(e));
        return out;
    }
    if (v.kind != Value::Kind::Map)
        return v;
    // Positions are sorted instead of the keys, so each value can follow its key: keys {b, a} with
    // values {1, 2} give the order {1, 0} and the result a:2, b:1.
    std::vector<size_t> order(v.keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // QString's operator< compares UTF-16 code units, which is the order the digest needs.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v.keys[a] < v.keys[b]; });
    Value out = Value::map();
    out.keys.reserve(order.size());
    out.items.reserve(order.size());
    for (size_t i : order) {
        out.keys.push_back(v.keys[i]);
        out.items.push_back(canonical(v.items[i]));
    }
    return out;
}

QByteArray write(const Value& v)
{
    QByteArray out;
    writeValue(out, v);
    return out;
}

// Takes the shortest digits that read back to the same double and places the decimal point itself,
// so the layout does not depend on a library's choice between fixed and exponent form.
QByteArray writeDouble(double d)
{
    // Zero is handled first because -0.0 equals 0.0 in a comparison; the sign bit alone tells them
    // apart.
    if (d == 0)
        return std::signbit(d) ? QByteArrayLiteral("-0.0") : QByteArrayLiteral("0.0");
    // JSON has no infinity or NaN, so both are written as null.
    if (!std::isfinite(d))
        return QByteArrayLiteral("null");
    // Shortest round-trip digits and their exponent, then laid out by the magnitude.
    char buf[64];
    // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot
    // run out and the error code needs no check.
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const size_t e = sci.find('e');
    std::string mant = sci.substr(0, e);
    const int exp10 = std::stoi(sci.substr(e + 1));
    const bool negative = mant[0] == '-';
    if (negative)
        mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    std::string out = negative ? "-" : "";
    const double a = std::fabs(d);
    if (a >= 1e-6 && a < 1e21) {
        // The three layouts by example: 0.00015 has digits "15" and point -3, giving "0." + "000"
        // + "15"; 150 has digits "15" and point 3, giving "15" + "0" + ".0"; 1234.5 has point 4
        // within five digits, giving "1234" + "." + "5".
        const int point = exp10 + 1; // digits before the decimal point
        const int n = static_cast<int>(digits.size());
        if (point <= 0)
            out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
        else if (point >= n)
            out += digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
        else
            out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    } else {
        // Below 1e-6 and from 1e21 up the exponent form is used, without ".0" after a single
        // digit. Going through an int drops the padding of the exponent: "1.5e-07" becomes
        // "1.5e-7".
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += exp10 >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(exp10));
    }
    return QByteArray::fromStdString(out);
}

// Hashes the bytes exactly as given and always yields 64 characters.
QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace CanonicalJson
