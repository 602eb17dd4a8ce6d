#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <vector>

// The canonical JSON text that signature digests are taken over: map keys sorted by UTF-16 code units at every
// level, no blanks, fixed escapes, and numbers written by the kind the backend's answer gave them (an integer
// as digits, any other number as the shortest double that reads back, "150.0", "1e+21"). Qt's JSON parser
// turns 150.00 into an integer, so answers are parsed here from their bytes.
namespace CanonicalJson {

struct Value
{
    enum class Kind { Null, Bool, Integer, Double, Text, List, Map };

    Kind kind = Kind::Null;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;
    QString text;
    std::vector<Value> items; // list elements, or map values parallel to `keys`
    std::vector<QString> keys;

    static Value null() { return {}; }
    static Value fromBool(bool b);
    static Value fromInteger(qint64 i);
    static Value fromDouble(double d);
    static Value fromText(QString s);
    static Value list(std::vector<Value> elements = {});
    static Value map();

    // Maps: replaces the entry of `key` or appends one; the entry, or null when absent.
    void insert(const QString& key, Value v);
    const Value* find(const QString& key) const;
    void remove(const QString& key);
};

// A JSON text parsed with the kind of each number kept; throws std::runtime_error when it is not JSON.
Value parse(const QByteArray& json);
// Qt values (texts, booleans, nulls, maps and lists; a whole number stored as such counts as an integer).
Value fromQt(const QJsonValue& v);

// The canonical form: map keys sorted in ascending order of their UTF-16 code units, recursively.
Value canonical(const Value& v);
// The text of a value as it stands (maps in their order), UTF-8.
QByteArray write(const Value& v);
inline QByteArray canonicalText(const Value& v)
{
    return write(canonical(v));
}
// A double in the shortest form that reads back to it.
QByteArray writeDouble(double d);
// Lower-case hexadecimal SHA-256.
QString sha256Hex(const QByteArray& bytes);

} // namespace CanonicalJson
