#include "support/json_tree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace varnolt::test {
namespace {

JsonValue convert(const QJsonValue& v) {
    JsonValue out;
    switch (v.type()) {
    case QJsonValue::Bool:
        out.type = JsonValue::Type::Bool;
        out.boolean = v.toBool();
        break;
    case QJsonValue::Double:
        out.type = JsonValue::Type::Number;
        out.number = v.toDouble();
        break;
    case QJsonValue::String:
        out.type = JsonValue::Type::String;
        out.string = v.toString().toStdString();
        break;
    case QJsonValue::Array:
        out.type = JsonValue::Type::Array;
        for (const QJsonValue& item : v.toArray())
            out.array.push_back(convert(item));
        break;
    case QJsonValue::Object: {
        out.type = JsonValue::Type::Object;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.object[it.key().toStdString()] = convert(it.value());
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    static const JsonValue null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : it->second;
}

bool parse_json_object(const std::string& text, JsonValue& out, std::string& error) {
    QJsonParseError status{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text.data(), int(text.size())), &status);
    if (status.error != QJsonParseError::NoError || !doc.isObject()) {
        error = status.error != QJsonParseError::NoError ? status.errorString().toStdString()
                                                         : "not an object";
        return false;
    }
    out = convert(doc.object());
    return true;
}

} // namespace varnolt::test
