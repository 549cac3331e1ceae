/*
 * Checks an administrator password against an argon2id hash, and hashes and stores the first one.
 * The reference comes from the settings or, when none is set there, from an XML document fetched
 * over HTTPS from a configured host. Either way it goes through verify, which refuses a malformed
 * or too costly reference before any hashing. check and storeNewPassword consume the caller's
 * password: it is cleared on every return path.
 */
#include "KaAdminPassword.h"

#include "KaConfigIni.h"
#include "KaCrulHttpFileDownloader.h"
#include "KaLogSystem.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <sodium.h>

namespace
{
bool sodiumReady()
{
    // sodium_init returns 0 the first time, 1 when it was already done and -1 on failure, so 0 and
    // 1 both count as ready. The static keeps the answer for the whole run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray configuredHash()
{
    // Written by hand without quotes, the hash's commas make a list.
    const QVariant value = KaConfigIni::config(KaAdminPassword::group(), KaAdminPassword::hashSettingKey(), QString());
    // A hash holding m=65536,t=2,p=1 arrives in three parts; joining them with commas restores it.
    const QString text =
        value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
    return text.trimmed().toUtf8();
}

QString configuredHost()
{
    return KaConfigIni::config(KaAdminPassword::group(), KaAdminPassword::hostSettingKey(), QString())
        .toString()
        .trimmed();
}

// "https://<host>/admin/debug.xml", or empty when the setting is more than a
// host with an optional port (a path, user or query must not steer the fetch).
QString documentUrl(const QString& host)
{
    // The setting is pasted in first and judged after parsing: host:8443 passes, while host/x
    // gives the path /x/admin/debug.xml and is refused.
    const QUrl url(QStringLiteral("https://") + host + QStringLiteral("/admin/debug.xml"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || url.path() != QLatin1String("/admin/debug.xml"))
        return QString();
    return url.toString(QUrl::FullyEncoded);
}
}

KaAdminPassword::E_KA_ADMIN_REFERENCE KaAdminPassword::referenceKind()
{
    // A non-empty hash wins even when it is malformed: verify then refuses it, with no fall back
    // to the host or to a first run.
    if (!configuredHash().isEmpty())
        return E_KA_ADMIN_REFERENCE::Setting;
    if (!configuredHost().isEmpty())
        return E_KA_ADMIN_REFERENCE::Document;
    return E_KA_ADMIN_REFERENCE::None;
}

bool KaAdminPassword::isAcceptableReference(const QByteArray& reference)
{
    // Exactly libsodium's own encoding, lower case, version 19.
    static const QRegularExpression pattern(QStringLiteral(
        "^\\$argon2id\\$v=19\\$m=([0-9]{1,10}),t=([0-9]{1,10}),p=([0-9]{1,3})\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(reference));
    if (!match.hasMatch())
        return false;
    // The pattern allows at most ten digits, so the numbers fit in 64 bits. Memory is in KiB. The
    // costs storeNewPassword uses have to stay within these limits, or a freshly stored hash would
    // be refused at the next login.
    const quint64 memory = match.captured(1).toULongLong();
    const quint64 passes = match.captured(2).toULongLong();
    const quint64 lanes = match.captured(3).toULongLong();
    return memory >= 8 && memory <= kMaxMemoryKiB && passes >= 1 && passes <= kMaxPasses && lanes >= 1;
}

bool KaAdminPassword::verify(const QByteArray& password, const QByteArray& reference)
{
    if (password.isEmpty() || !isAcceptableReference(reference) || !sodiumReady())
        return false;
    // Hashes the password again with the salt and costs held in the reference; 0 means a match.
    return crypto_pwhash_str_verify(reference.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size()))
           == 0;
}

QByteArray KaAdminPassword::referenceFromDocument(const QByteArray& document)
{
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(true);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // No declarations at all: the document is a single element.
        if (token == QXmlStreamReader::DTD)
            return QByteArray();
        if (token == QXmlStreamReader::StartElement) {
            // The first element decides, as each path in this block returns. Text inside child
            // elements is dropped, and an element cut off before its end counts as an error and
            // gives nothing.
            if (reader.name() != QLatin1String("pwd") || !reader.namespaceUri().isEmpty())
                return QByteArray();
            const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
            if (reader.hasError())
                return QByteArray();
            return text.trimmed().toUtf8();
        }
    }
    return QByteArray();
}

bool KaAdminPassword::check(QByteArray& password)
{
    // Stays false unless verify succeeds, so an unusable host, a failed fetch and a wrong password
    // all give the caller the same answer.
    bool accepted = false;
    switch (referenceKind()) {
    case E_KA_ADMIN_REFERENCE::Setting:
        accepted = verify(password, configuredHash());
        break;
    case E_KA_ADMIN_REFERENCE::Document: {
        const QString url = documentUrl(configuredHost());
        if (url.isEmpty()) {
            KaLogWarn() << QStringLiteral("[KaAdminPassword::check]:the password host setting is not a host name");
            break;
        }
        int status = 0;
        const QByteArray body = HttpGetText(url, &status);
        if (status == 200 && !body.isEmpty())
            accepted = verify(password, referenceFromDocument(body));
        break;
    }
    case E_KA_ADMIN_REFERENCE::None:
        break;
    }
    wipe(password);
    return accepted;
}

bool KaAdminPassword::storeNewPassword(QByteArray& password)
{
    if (password.isEmpty() || !sodiumReady()) {
        wipe(password);
        return false;
    }
    char hash[crypto_pwhash_STRBYTES];
    const int result = crypto_pwhash_str(hash, password.constData(), static_cast<unsigned long long>(password.size()),
                                         crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wiped before the result is looked at, so the failure path leaves it cleared too.
    wipe(password);
    if (result != 0) {
        KaLogWarn() << QStringLiteral("[KaAdminPassword::storeNewPassword]:cannot hash: out of memory");
        return false;
    }
    const QString encoded = QString::fromLatin1(hash);
    KaConfigIni::setConfig(group(), hashSettingKey(), encoded);
    // A write that did not take shows up only in this read back, which makes the dialog report a
    // failed save.
    return KaConfigIni::config(group(), hashSettingKey(), QString()).toString() == encoded;
}

// Only a buffer held alone is overwritten: a shared one belongs to another
// holder too, which wipes its own copy.
void KaAdminPassword::wipe(QByteArray& bytes)
{
    // On a shared buffer data() would first make a private copy and the zeros would land there, so
    // sharing is tested first. sodium_memzero is used because a plain memset just before a release
    // may be optimized away.
    if (!bytes.isEmpty() && bytes.isDetached())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void KaAdminPassword::wipe(QString& text)
{
    // The size counts QChars of two bytes: 8 of them are 16 bytes to clear.
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}
