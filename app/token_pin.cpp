#include "token_pin.h"

#include "dialogs.h"
#include "local_path.h"
#include "ui_text.h"

#include "common/shown_text.h"
#include "keys/token_key.h"

#include <QFileInfo>
#include <QPointer>

#include <openssl/crypto.h>

namespace varnolt {
namespace {

// The token's label is its owner's text, not a URI: shown whole, with no
// control that could disturb the dialog, and its bytes in hex when they are
// not UTF-8, so two tokens' questions never read the same.
QString labelShown(const std::string& label) {
    return QString::fromStdString(terminal_text(label) + owner_text_hex(label));
}

} // namespace

void installTokenPinDialog(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    keys::set_pin_prompt([owner](const std::string& token, SecureBytes& pin) {
        if (!owner)
            return false;
        // Asked while an operation's busy cursor is up: the dialog lifts it.
        QString text;
        const bool ok = dialogs::askSecret(
            owner, uiText("令牌 PIN"), uiText("请输入令牌 \"%1\" 的 PIN:").arg(labelShown(token)),
            text);
        QByteArray utf8 = text.toUtf8();
        pin.assign(utf8.constBegin(), utf8.constEnd());
        // The copies this side holds are wiped; the dialog's own are gone with it.
        OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
        text.fill(QChar(0));
        return ok;
    });
}

bool keyInputExists(const QString& path) {
    const QByteArray local = toLocal8Bit(path);
    if (!keys::is_token_uri(local.constData()))
        return QFileInfo::exists(path);
    // The window shows its own warning; the operation gives the cause again.
    return keys::open_token(local.constData(), keys::TokenKeyUse::Presence).status ==
           keys::TokenKeyOpenStatus::Ok;
}

} // namespace varnolt
